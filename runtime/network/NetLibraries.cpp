/*
 * Opens libcurl, libcrypto and libssl at run time and fills one table of function pointers for
 * each. A getter's first call runs the matching load function, which passes every name through a
 * Loader and hands out the table only if all of them were found. The result, a failure included,
 * is kept in a static, so a library that could not be loaded is not tried again.
 */
#include "network/NetLibraries.h"

#include <dlfcn.h>

#include "core/Console.h"

#ifndef TW_LIBCURL_SONAME
// The build may define another soname; the same holds for the two below.
#define TW_LIBCURL_SONAME "libcurl.so.4"
#endif
#ifndef TW_LIBSSL_SONAME
#define TW_LIBSSL_SONAME "libssl.so.3"
#endif
#ifndef TW_LIBCRYPTO_SONAME
#define TW_LIBCRYPTO_SONAME "libcrypto.so.3"
#endif

namespace {

// Opens the library (kept for the life of the process) and fills each field
// of the table through find(field, name); false when anything is missing.
class Loader {
public:
    // RTLD_NOW resolves the library's own symbols here, so an unresolved one fails the load rather
    // than a later call. RTLD_LOCAL keeps its names out of the lookup of libraries opened
    // afterwards.
    explicit Loader(const char* soname) : m_soname(soname) {
        m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            const char* why = dlerror();
            DebugConsole->Output("network: cannot load %s: %s\n", soname, why != nullptr ? why : "");
            m_complete = false;
        }
    }
    template <class F>
    void Find(F*& field, const char* name) {
        field = nullptr;
        // The constructor has already logged the failed load, so there is no further line for each
        // name.
        if (m_handle == nullptr) return;
        field = reinterpret_cast<F*>(dlsym(m_handle, name));
        if (field == nullptr) {
            DebugConsole->Output("network: %s has no %s\n", m_soname, name);
            // The search goes on after a miss, so one run logs every missing name.
            m_complete = false;
        }
    }
    bool Complete() const { return m_complete; }

private:
    // Only the pointer is kept; the callers pass string literals, which outlive the Loader.
    const char* m_soname;
    void* m_handle = nullptr;
    bool m_complete = true;
};

const NetCurlApi* LoadCurl() {
    // Static because the returned pointer refers to it after the Loader is gone.
    static NetCurlApi api;
    Loader l(TW_LIBCURL_SONAME);
    l.Find(api.global_init, "curl_global_init");
    l.Find(api.easy_init, "curl_easy_init");
    l.Find(api.easy_setopt, "curl_easy_setopt");
    l.Find(api.easy_getinfo, "curl_easy_getinfo");
    l.Find(api.easy_perform, "curl_easy_perform");
    l.Find(api.easy_cleanup, "curl_easy_cleanup");
    l.Find(api.easy_strerror, "curl_easy_strerror");
    l.Find(api.url, "curl_url");
    l.Find(api.url_cleanup, "curl_url_cleanup");
    l.Find(api.url_set, "curl_url_set");
    l.Find(api.url_get, "curl_url_get");
    l.Find(api.free, "curl_free");
    l.Find(api.slist_append, "curl_slist_append");
    l.Find(api.slist_free_all, "curl_slist_free_all");
    return l.Complete() ? &api : nullptr;
}

const NetCryptoApi* LoadCrypto() {
    static NetCryptoApi api;
    Loader l(TW_LIBCRYPTO_SONAME);
    l.Find(api.RAND_bytes, "RAND_bytes");
    l.Find(api.ERR_clear_error, "ERR_clear_error");
    l.Find(api.X509_verify_cert_error_string, "X509_verify_cert_error_string");
    l.Find(api.X509_VERIFY_PARAM_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc");
    return l.Complete() ? &api : nullptr;
}

const NetSslApi* LoadSsl() {
    static NetSslApi api;
    Loader l(TW_LIBSSL_SONAME);
    l.Find(api.TLS_client_method, "TLS_client_method");
    l.Find(api.SSL_CTX_new, "SSL_CTX_new");
    l.Find(api.SSL_CTX_free, "SSL_CTX_free");
    l.Find(api.SSL_CTX_set_verify, "SSL_CTX_set_verify");
    l.Find(api.SSL_CTX_set_default_verify_paths, "SSL_CTX_set_default_verify_paths");
    l.Find(api.SSL_CTX_load_verify_locations, "SSL_CTX_load_verify_locations");
    l.Find(api.SSL_new, "SSL_new");
    l.Find(api.SSL_free, "SSL_free");
    l.Find(api.SSL_set_fd, "SSL_set_fd");
    // OpenSSL defines calls such as SSL_set_tlsext_host_name as macros over SSL_ctrl, so this is
    // the symbol to look up.
    l.Find(api.SSL_ctrl, "SSL_ctrl");
    l.Find(api.SSL_set1_host, "SSL_set1_host");
    l.Find(api.SSL_get0_param, "SSL_get0_param");
    l.Find(api.SSL_connect, "SSL_connect");
    l.Find(api.SSL_get_verify_result, "SSL_get_verify_result");
    l.Find(api.SSL_read, "SSL_read");
    l.Find(api.SSL_write, "SSL_write");
    l.Find(api.SSL_pending, "SSL_pending");
    return l.Complete() ? &api : nullptr;
}

}  // namespace

// Function-local statics: the first caller loads, any other thread waits.
const NetCurlApi* NetLibraries_Curl() {
    static const NetCurlApi* const api = LoadCurl();
    return api;
}

const NetCryptoApi* NetLibraries_Crypto() {
    static const NetCryptoApi* const api = LoadCrypto();
    return api;
}

const NetSslApi* NetLibraries_Ssl() {
    static const NetSslApi* const api = LoadSsl();
    return api;
}
