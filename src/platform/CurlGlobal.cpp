#include "platform/CurlGlobal.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace platform {

void StartCurl() {
  // libssh2 counts its starts and sets up its crypto only on the first one,
  // so curl's own start of it then does nothing more. Looked up at run time:
  // a libcurl built without libssh2 leaves nothing to do.
  using Ssh2Init = int (*)(int);
  constexpr int kSsh2InitNoCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO
  if (auto* init = reinterpret_cast<Ssh2Init>(dlsym(RTLD_DEFAULT, "libssh2_init")))
    init(kSsh2InitNoCrypto);
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

}  // namespace platform
