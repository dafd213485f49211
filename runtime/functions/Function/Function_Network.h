// The network_ and http_ builtins.
#pragma once

// Clears the socket table and registers the 17 network_ builtins.
void InitNetworkingFunctions();
// Registers http_get, http_get_file, http_post_string and http_request.
void InitHttpFunctions();
