// Fuzz target of the descriptor reader: the parent's parser of the child's reply, and the whole
// isolated read of a file with these bytes. Neither may crash or hang the caller.
#include "catalogue/database.h"
#include "catalogue/properties_row.h"
#include "fuzz_support.h"

#include <string>

using namespace zeph;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A reply that decodes is one the child could have sent: encoding it gives the same reply.
    if (auto row = cat::DecodeReply(bytes)) {
        auto again = cat::DecodeReply(cat::EncodeReply(*row));
        FUZZ_CHECK(again && again->stage == row->stage && again->error == row->error && again->columns == row->columns,
                   fuzz::shown(bytes.substr(0, 200)));
    }

    const std::string file = fuzz::freshFolder("di8") + "/dictionary.di8";
    fuzz::writeBytes(file, data, size);
    cat::ReadDatabaseProperties(file, true, nullptr);
    return 0;
}
