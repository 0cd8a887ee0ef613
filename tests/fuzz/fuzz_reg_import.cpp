// reg import: any file either parses or is refused at a line, and the values that reg export
// writes come back from import unchanged.
#include "fuzz_support.h"
#include "platform/reg_file.h"
#include "platform/textcodec.h"

#include <string>

using namespace zeph;

namespace {

// Values from the input's fields: a name, then a type letter with the data. Texts are what the
// hives hold (UTF-8 without NUL); names are kept to one line, as a name with a line break is
// never written to an export file.
std::vector<reg::Value> valuesFrom(const std::vector<std::string>& f)
{
    std::vector<reg::Value> out;
    for (size_t i = 0; i + 1 < f.size(); i += 2) {
        std::string name = text::fromAnsi(f[i]);
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20) c = '_';
        const std::string& typed = f[i + 1];
        const std::string data = typed.empty() ? "" : typed.substr(1);
        std::string textData = text::fromAnsi(data);
        for (char& c : textData)
            if (c == '\0') c = ' ';
        switch (typed.empty() ? 0 : static_cast<unsigned char>(typed[0]) % 4) {
        case 0: out.push_back(reg::Value::text(name, textData)); break;
        case 1: out.push_back(reg::Value::text(name, textData, reg::Type::ExpandSz)); break;
        case 2: {
            uint32_t v = 0;
            for (unsigned char c : data) v = v * 131 + c;
            out.push_back(reg::Value::dword(name, v));
            break;
        }
        default: out.push_back(reg::Value::binary(name, std::vector<uint8_t>(data.begin(), data.end())));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const regfile::ParsedImport any = regfile::parseImport(input);
    FUZZ_CHECK(any.error.empty() || (any.steps.empty() && any.errorLine >= 1), any.error);

    const std::vector<reg::Value> values = valuesFrom(fuzz::fields(data, size, 32));
    std::string file = std::string(regfile::kExportHeader) + "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Fuzz]\r\n";
    for (const reg::Value& v : values) file += regfile::exportLine(v) + "\r\n";
    const regfile::ParsedImport back = regfile::parseImport(file);
    FUZZ_CHECK(back.error.empty(), std::to_string(back.errorLine) + ": " + back.error + "\n" + fuzz::shown(file));
    FUZZ_CHECK(back.steps.size() == values.size() + 1, fuzz::shown(file));
    for (size_t i = 0; i < values.size(); ++i) {
        const regfile::ImportStep& s = back.steps[i + 1];
        const reg::Value& v = values[i];
        FUZZ_CHECK(s.what == regfile::ImportStep::SetValue && s.path == "Software\\Fuzz", fuzz::shown(file));
        FUZZ_CHECK(s.value.name == v.name, fuzz::shown(v.name) + " read as " + fuzz::shown(s.value.name));
        FUZZ_CHECK(s.value.type == v.type, fuzz::shown(regfile::exportLine(v)));
        FUZZ_CHECK(s.value.data == v.data, fuzz::shown(regfile::exportLine(v)) + " read as " + fuzz::shown(regfile::exportLine(s.value)));
    }
    return 0;
}
