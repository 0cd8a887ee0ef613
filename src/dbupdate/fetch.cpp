// FetchUrl and DownloadPackage: the catalogue over HTTP.
#include "dbupdate/fetch.h"

#include "dbupdate/package.h"
#include "netlib/transfer.h"
#include "signing/signing.h"

namespace zeph::dbu {

namespace {

class StreamSink : public net::Sink {
public:
    explicit StreamSink(Stream& out) : out_(out) {}
    bool write(const char* data, size_t size) override
    {
        try {
            out_.write(data, size);
            return true;
        } catch (const PackageError&) {
            return false;
        }
    }

private:
    Stream& out_;
};

void fetchOn(net::Transfer& transfer, const std::string& url, Stream& out, std::string& error, int64_t maxBytes)
{
    error.clear();
    net::Limits limits;
    limits.direct = true;  // no proxy, also none from the environment
    limits.maxBytes = maxBytes;
    StreamSink sink(out);
    if (!net::head(transfer, url, limits).ok() || !net::get(transfer, url, sink, limits).ok())
        error = "Došlo k chybě při spojení.";
}

}  // namespace

void FetchUrl(const std::string& url, Stream& out, std::string& error, int64_t maxBytes)
{
    net::Transfer transfer;
    fetchOn(transfer, url, out, error, maxBytes);
}

void DownloadPackage(MemoryStream& out, const std::string& url, std::string& error, const sign::PublicKey* key)
{
    constexpr int64_t kMaxCatalogueBytes = 64ll << 20;  // a catalogue is a few kilobytes
    error.clear();
    net::Transfer transfer;
    MemoryStream fetched;
    fetchOn(transfer, url, fetched, error, kMaxCatalogueBytes);
    if (!error.empty()) return;
    if (key) {
        MemoryStream signature;
        fetchOn(transfer, url + ".sig", signature, error, 4096);
        if (!error.empty()) {
            error = "Katalog aktualizací není podepsán (nelze načíst " + url + ".sig); aktualizace databází byla odmítnuta.";
            return;
        }
        if (!key->verify(fetched.bytes(), signature.bytes())) {
            error = "Podpis katalogu aktualizací neplatí; aktualizace databází byla odmítnuta.";
            return;
        }
    }
    // A body that does not inflate is a catalogue that cannot be read, like one that does not
    // verify; a stated size beyond any catalogue is not inflated into memory at all.
    std::optional<PackageTrailer> trailer = ReadTrailer(fetched);
    bool ok = trailer && trailer->size <= kMaxCatalogueBytes;
    if (ok) {
        fetched.seek(0);
        std::string noName;
        try {
            ok = UnpackFile("", "", noName, &fetched, &out);
        } catch (const PackageError&) {
            ok = false;
        }
    }
    if (!ok) {
        error = "Chyba načtení.";
        return;
    }
    out.seek(0);
}

}  // namespace zeph::dbu
