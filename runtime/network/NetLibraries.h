// libcurl and OpenSSL, opened on first use rather than at start-up: a game
// that makes no request and opens no secure socket never loads them (nor the
// dozens of libraries they pull in). Each getter opens its library once, on
// any thread, and returns its function table, or nullptr (with a console
// line) when the library or one of its functions is missing.
#pragma once
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct NetCurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL* curl);
    void (*easy_cleanup)(CURL* curl);
    const char* (*easy_strerror)(CURLcode code);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU* url);
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
    void (*free)(void* p);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// libcrypto's part: what a plain ws:// connection needs too.
struct NetCryptoApi {
    int (*RAND_bytes)(unsigned char* buf, int num);
    void (*ERR_clear_error)();
    const char* (*X509_verify_cert_error_string)(long n);
    int (*X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM* param, const char* ipasc);
};

struct NetSslApi {
    const SSL_METHOD* (*TLS_client_method)();
    SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD* method);
    void (*SSL_CTX_free)(SSL_CTX* context);
    void (*SSL_CTX_set_verify)(SSL_CTX* context, int mode, SSL_verify_cb callback);
    int (*SSL_CTX_set_default_verify_paths)(SSL_CTX* context);
    int (*SSL_CTX_load_verify_locations)(SSL_CTX* context, const char* file, const char* path);
    SSL* (*SSL_new)(SSL_CTX* context);
    void (*SSL_free)(SSL* ssl);
    int (*SSL_set_fd)(SSL* ssl, int fd);
    long (*SSL_ctrl)(SSL* ssl, int command, long larg, void* parg);
    int (*SSL_set1_host)(SSL* ssl, const char* hostname);
    X509_VERIFY_PARAM* (*SSL_get0_param)(SSL* ssl);
    int (*SSL_connect)(SSL* ssl);
    long (*SSL_get_verify_result)(const SSL* ssl);
    int (*SSL_read)(SSL* ssl, void* buf, int num);
    int (*SSL_write)(SSL* ssl, const void* buf, int num);
    int (*SSL_pending)(const SSL* ssl);
};

const NetCurlApi* NetLibraries_Curl();
const NetCryptoApi* NetLibraries_Crypto();
const NetSslApi* NetLibraries_Ssl();
