#include "shared/StringConversion.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>

namespace OXV_API {

namespace {

// The locale of a name, made once for the process and never freed (newlocale and freelocale on
// every conversion would load and unload the character set's converters each time, from
// every converting thread at once). The environment's ("") and "C.UTF-8" are the names the
// library converts with; any other name gets a locale of its own for the conversion.
locale_t CachedLocale(const char* name) {
    const auto make = [](const char* n) {
        locale_t l = newlocale(LC_CTYPE_MASK, n, static_cast<locale_t>(0));
        return l != static_cast<locale_t>(0) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    };
    if (name == nullptr) return static_cast<locale_t>(0);
    if (name[0] == '\0') {
        static const locale_t environment = make("");
        return environment;
    }
    if (std::strcmp(name, "C.UTF-8") == 0) {
        static const locale_t utf8 = make("C.UTF-8");
        return utf8;
    }
    return static_cast<locale_t>(0);
}

// Switches the calling thread to a locale for its lifetime (uselocale is per thread, so this is
// safe while other threads convert with other locales).
class ScopedThreadLocale {
public:
    explicit ScopedThreadLocale(const char* name) {
        m_locale = CachedLocale(name);
        if (m_locale == static_cast<locale_t>(0)) {
            m_owned = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
            if (m_owned == static_cast<locale_t>(0)) m_owned = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
            m_locale = m_owned;
        }
        if (m_locale != static_cast<locale_t>(0)) {
            m_previous = uselocale(m_locale);
        }
    }
    ~ScopedThreadLocale() {
        if (m_locale != static_cast<locale_t>(0)) uselocale(m_previous);
        if (m_owned != static_cast<locale_t>(0)) freelocale(m_owned);
    }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_owned = static_cast<locale_t>(0);
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

}  // namespace

std::string wstring2string(const std::wstring& text, const char* localeName) {
    ScopedThreadLocale scope(localeName);
    std::string out;
    out.reserve(text.size());
    char buffer[MB_LEN_MAX];
    for (wchar_t ch : text) {
        std::mbstate_t state{};
        const size_t n = std::wcrtomb(buffer, ch, &state);
        if (n == static_cast<size_t>(-1)) {
            continue;  // not representable in this character set
        }
        out.append(buffer, n);
    }
    return out;
}

std::wstring string2wstring(const std::string& text, const char* localeName) {
    ScopedThreadLocale scope(localeName);
    std::wstring out;
    out.reserve(text.size());
    std::mbstate_t state{};
    size_t pos = 0;
    while (pos < text.size()) {
        wchar_t ch = 0;
        const size_t n = std::mbrtowc(&ch, text.data() + pos, text.size() - pos, &state);
        if (n == static_cast<size_t>(-1)) {
            // An invalid sequence: skip its first byte and start afresh.
            state = std::mbstate_t{};
            ++pos;
            continue;
        }
        if (n == static_cast<size_t>(-2)) {
            break;  // an incomplete character at the end of the text
        }
        out.push_back(ch);
        pos += (n == 0) ? 1 : n;  // an embedded zero is kept as a character
    }
    return out;
}

std::string wstring2string(const std::wstring& text) { return wstring2string(text, ""); }

std::wstring string2wstring(const std::string& text) { return string2wstring(text, ""); }

}  // namespace OXV_API
