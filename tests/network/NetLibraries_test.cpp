// The HTTP and TLS libraries are opened on first use: linking the network
// layer loads neither, and the first getter call opens each with every
// function its table names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "network/NetLibraries.h"

namespace NetLibraries_test {

namespace {

bool Loaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

TEST(NetLibraries, OpenedOnFirstUseOnly) {
    EXPECT_FALSE(Loaded("libcurl.so.4"));
    EXPECT_FALSE(Loaded("libssl.so.3"));

    const NetCurlApi* curl = NetLibraries_Curl();
    ASSERT_NE(curl, nullptr);
    EXPECT_TRUE(Loaded("libcurl.so.4"));
    EXPECT_EQ(NetLibraries_Curl(), curl) << "opened once";
    ASSERT_EQ(curl->global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_STREQ(curl->easy_strerror(CURLE_OK), "No error");

    const NetSslApi* tls = NetLibraries_Ssl();
    const NetCryptoApi* crypto = NetLibraries_Crypto();
    ASSERT_NE(tls, nullptr);
    ASSERT_NE(crypto, nullptr);
    unsigned char bytes[16] = {};
    EXPECT_EQ(crypto->RAND_bytes(bytes, sizeof bytes), 1);
    SSL_CTX* context = tls->SSL_CTX_new(tls->TLS_client_method());
    ASSERT_NE(context, nullptr);
    tls->SSL_CTX_free(context);
}

}  // namespace

}  // namespace NetLibraries_test
