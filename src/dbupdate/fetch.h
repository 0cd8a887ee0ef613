// Fetching over HTTP for the database update: a whole body into a stream, and the catalogue
// package unpacked in memory.
#pragma once

#include "dbupdate/stream.h"

#include <cstdint>
#include <string>

namespace zeph::sign {
class PublicKey;
}

namespace zeph::dbu {

// HEAD then GET of an http URL into the stream, on one connection; on failure
// error = "Došlo k chybě při spojení.". maxBytes > 0 bounds the body (more is a failure).
void FetchUrl(const std::string& url, Stream& out, std::string& error, int64_t maxBytes = 0);
// FetchUrl, then the package in memory unpacked into `out` (positioned at its start);
// error = "Chyba načtení." when it does not verify. With a key the package counts only when
// url + ".sig" signs its bytes exactly; otherwise error says why it was refused. The signature
// comes on the catalogue's connection.
void DownloadPackage(MemoryStream& out, const std::string& url, std::string& error, const sign::PublicKey* key = nullptr);

}  // namespace zeph::dbu
