// Binary buffers and the buffer table (see data/buffer/).
#pragma once
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
