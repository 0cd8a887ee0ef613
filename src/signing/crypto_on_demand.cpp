// libcrypto is a large library that only signed updates and the publisher's signing verbs use:
// linked, it cost every start of the control panel its loading and relocation. So the entry
// points that signing.cpp calls are defined here under their own names and forward to the
// library, which is opened on the first call. A library that cannot be opened makes each call
// fail as the library reports failure (0, null), so a signature is never taken as valid.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

void* symbol(const char* name)
{
    static void* const library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}

}  // namespace

#define ZEPH_FORWARD(R, NAME, PARAMS, ARGS)                                                  \
    R NAME PARAMS                                                                             \
    {                                                                                         \
        using Result = R;                                                                     \
        static const auto fn = reinterpret_cast<decltype(&NAME)>(symbol(#NAME));             \
        if (!fn) return Result();                                                             \
        return fn ARGS;                                                                       \
    }

ZEPH_FORWARD(int, BIO_free, (BIO* a), (a))
ZEPH_FORWARD(BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
ZEPH_FORWARD(int, EVP_DecodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
ZEPH_FORWARD(int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
ZEPH_FORWARD(int, EVP_Digest,
             (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
             (data, count, md, size, type, impl))
ZEPH_FORWARD(int, EVP_DigestInit_ex, (EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
ZEPH_FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX* ctx, const void* d, size_t cnt), (ctx, d, cnt))
ZEPH_FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
ZEPH_FORWARD(int, EVP_DigestSignInit, (EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
             (ctx, pctx, type, e, pkey))
ZEPH_FORWARD(int, EVP_DigestSign,
             (EVP_MD_CTX* ctx, unsigned char* sigret, size_t* siglen, const unsigned char* tbs, size_t tbslen),
             (ctx, sigret, siglen, tbs, tbslen))
ZEPH_FORWARD(int, EVP_DigestVerifyInit,
             (EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
             (ctx, pctx, type, e, pkey))
ZEPH_FORWARD(int, EVP_DigestVerify,
             (EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen),
             (ctx, sigret, siglen, tbs, tbslen))
ZEPH_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
ZEPH_FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX* ctx), (ctx))
ZEPH_FORWARD(EVP_PKEY_CTX*, EVP_PKEY_CTX_new_id, (int id, ENGINE* e), (id, e))
ZEPH_FORWARD(void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX* ctx), (ctx))
ZEPH_FORWARD(int, EVP_PKEY_keygen_init, (EVP_PKEY_CTX* ctx), (ctx))
ZEPH_FORWARD(int, EVP_PKEY_keygen, (EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey), (ctx, ppkey))
ZEPH_FORWARD(EVP_PKEY*, EVP_PKEY_new_raw_public_key, (int type, ENGINE* e, const unsigned char* pub, size_t len),
             (type, e, pub, len))
ZEPH_FORWARD(int, EVP_PKEY_get_raw_public_key, (const EVP_PKEY* pkey, unsigned char* pub, size_t* len), (pkey, pub, len))
ZEPH_FORWARD(int, EVP_PKEY_get_id, (const EVP_PKEY* pkey), (pkey))
ZEPH_FORWARD(void, EVP_PKEY_free, (EVP_PKEY* pkey), (pkey))
ZEPH_FORWARD(const EVP_MD*, EVP_sha256, (void), ())
ZEPH_FORWARD(EVP_PKEY*, PEM_read_bio_PUBKEY, (BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u), (bp, x, cb, u))
ZEPH_FORWARD(EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u), (bp, x, cb, u))
ZEPH_FORWARD(int, PEM_write_PrivateKey,
             (FILE* out, const EVP_PKEY* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
              pem_password_cb* cb, void* u),
             (out, x, enc, kstr, klen, cb, u))
