// The "Time.." family: time sources (`time_source_*`), `call_later`,
// `call_cancel` and the beat conversions.
#pragma once

void InitTimeSourceFunctions();
