#pragma once

namespace platform {

// Starts libcurl for the whole process (curl_global_init); call once, before
// any thread. Where libcurl is linked with libssh2, as Debian's is, libssh2 is
// started first without its crypto part: its own start-up would initialise
// OpenSSL's library (about 1.6 MiB resident for the life of the program) for
// SSH transfers this program never makes, since it allows only http and https.
void StartCurl();

}  // namespace platform
