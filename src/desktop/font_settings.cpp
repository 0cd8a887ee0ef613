/*
 * Binds the saver's property paths, such as "ctSampleCaptionFont.Font.Height", to get and set
 * closures over FontSpec objects, and wires a registry storage and a property saver to the two
 * fonts. fontResolver splits a path into component and part, and fontProperty builds a Property of
 * the matching kind whose closures read or write the FontSpec directly. The FontSettings
 * constructor links RegData2, PropStorage2 and PropSaver2 by pointer and gives the resolver the
 * addresses of its own captionFont and dataFont, so Load and Save work on those members.
 */
#include "desktop/font_settings.h"

#include "config/product.h"

#include <cmath>

namespace zeph::desk {

namespace {

// Order matters: a Pitch ordinal indexes kPitchNames, and Style bit i (1, 2, 4, 8 below) belongs
// to kStyleNames[i], which is how the saver turns ordinals into names.
const char* const kPitchNames[] = {"fpDefault", "fpVariable", "fpFixed"};
const char* const kStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
// Also sets the order of the paths fontPropertyList yields.
const char* const kFontParts[] = {"Color", "Height", "Charset", "Name", "Pitch", "Size", "Style"};

// Integer values travel in PropValue::ordinal in both directions.
Property integerProperty(std::function<int64_t()> get, std::function<void(int64_t)> set)
{
    Property p;
    p.kind = PropKind::Integer;
    p.get = [get] {
        PropValue v;
        v.ordinal = get();
        return v;
    };
    p.set = [set](const PropValue& v) { set(v.ordinal); };
    return p;
}

std::optional<Property> fontProperty(FontSpec* f, const std::string& part)
{
    // The cast through int32_t makes a high colour negative, e.g. clWindowText 0xFF000008 reads as
    // -16777208; the setter truncates it back to the same 32 bits.
    if (part == "Color")
        return integerProperty([f] { return int64_t(int32_t(f->color)); }, [f](int64_t v) { f->color = uint32_t(v); });
    // Height is not stored but derived from sizePt: 8 pt gives -11. A height of 0 is ignored
    // because it would yield a size of 0 pt.
    if (part == "Height")
        return integerProperty([f] { return int64_t(fontHeight(f->sizePt)); },
                               [f](int64_t v) {
                                   if (v != 0) f->sizePt = fontSizeOf(int(v));
                               });
    if (part == "Charset")
        return integerProperty([f] { return int64_t(f->charset); }, [f](int64_t v) { f->charset = int(v & 0xFF); });
    if (part == "Size")
        return integerProperty([f] { return int64_t(f->sizePt); },
                               [f](int64_t v) {
                                   // Zero or negative sizes are ignored and the current size
                                   // stays.
                                   if (v > 0) f->sizePt = int(v);
                               });
    Property p;
    if (part == "Name") {
        p.kind = PropKind::String;
        p.get = [f] {
            PropValue v;
            v.text = f->name;
            return v;
        };
        p.set = [f](const PropValue& v) { f->name = v.text; };
        return p;
    }
    if (part == "Pitch") {
        p.kind = PropKind::Enumeration;
        p.names.assign(std::begin(kPitchNames), std::end(kPitchNames));
        p.get = [f] {
            PropValue v;
            v.ordinal = f->pitch;
            return v;
        };
        p.set = [f](const PropValue& v) { f->pitch = int(v.ordinal); };
        return p;
    }
    if (part == "Style") {
        p.kind = PropKind::Set;
        p.names.assign(std::begin(kStyleNames), std::end(kStyleNames));
        p.get = [f] {
            PropValue v;
            v.ordinal = (f->bold ? 1 : 0) | (f->italic ? 2 : 0) | (f->underline ? 4 : 0) | (f->strikeOut ? 8 : 0);
            return v;
        };
        p.set = [f](const PropValue& v) {
            f->bold = v.ordinal & 1;
            f->italic = v.ordinal & 2;
            f->underline = v.ordinal & 4;
            f->strikeOut = v.ordinal & 8;
        };
        return p;
    }
    // An unknown part yields no property, and the saver then skips that path.
    return std::nullopt;
}

}  // namespace

FontSpec designCaptionFont()
{
    FontSpec f;
    f.name = "Tahoma";
    f.sizePt = 8;
    f.charset = kEastEuropeCharset;
    f.color = clWindowText;
    return f;
}

FontSpec designDataFont()
{
    FontSpec f;
    f.name = "Tahoma";
    f.sizePt = 8;
    f.charset = kDefaultCharset;
    f.color = clRed;
    f.bold = true;
    return f;
}

std::vector<std::string> fontPropertyList()
{
    std::vector<std::string> list;
    for (const char* component : {"ctSampleCaptionFont", "ctSampleDataFont"})
        for (const char* part : kFontParts) list.push_back(std::string(component) + ".Font." + part);
    return list;
}

// As MulDiv rounds: half away from zero.
int fontHeight(int sizePt) { return -int(std::lround(sizePt * double(kScreenDpi) / 72.0)); }
// abs() lets either sign through, so this inverts fontHeight: -11 gives 8.25, rounded to 8.
int fontSizeOf(int height) { return int(std::lround(std::abs(height) * 72.0 / kScreenDpi)); }

PropertyResolver fontResolver(std::map<std::string, FontSpec*> components)
{
    return [components](const std::string& path) -> std::optional<Property> {
        // E.g. "ctSampleDataFont.Font.Style": the first dot ends the component, ".Font." must
        // follow it, and "Style" is the part. A component containing a dot can never match.
        size_t dot = path.find('.');
        if (dot == std::string::npos || path.compare(dot, 6, ".Font.") != 0) return std::nullopt;
        auto it = components.find(path.substr(0, dot));
        if (it == components.end()) return std::nullopt;
        return fontProperty(it->second, path.substr(dot + 6));
    };
}

FontSettings::FontSettings()
{
    RegData2.RootKey = reg::Root::CurrentUser;
    RegData2.RootPath = productSubkey("general");
    PropStorage2.StorageData = &RegData2;
    PropSaver2.Storage = &PropStorage2;
    PropSaver2.RootSection = "fonts";
    PropSaver2.Properties = fontPropertyList();
    PropSaver2.WhenLoad = wlOnCreate;
    PropSaver2.WhenSave = wsManual;
    PropSaver2.Resolve = fontResolver({{"ctSampleCaptionFont", &captionFont}, {"ctSampleDataFont", &dataFont}});
}

void FontSettings::Load()
{
    // An inactive storage is activated, which loads it; an active one is reloaded. Only then can
    // LoadProperties read the current keys.
    if (PropStorage2.active()) PropStorage2.LoadStorage();
    else PropStorage2.setActive(true);
    PropSaver2.LoadProperties();
}

void FontSettings::Save()
{
    // The saver writes its keys into PropStorage2 first, so the storage already holds the current
    // font values when SaveStorage runs.
    PropSaver2.SaveProperties();
    PropStorage2.SaveStorage();
}

}  // namespace zeph::desk
