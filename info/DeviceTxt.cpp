#include "info/DeviceTxt.h"

#include <cstring>

#include "platform/OperatorFile.h"

namespace kestrel::info {
namespace {

// White space as the C library's "%s" conversion sees it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the file's bytes as tokens, or one character at a time where a value goes on past white
// space.
class TokenReader {
public:
    explicit TokenReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string_view> NextToken() {
        while (at_ < bytes_.size() && IsBlank(bytes_[at_])) ++at_;
        if (at_ == bytes_.size()) return std::nullopt;
        size_t start = at_;
        while (at_ < bytes_.size() && !IsBlank(bytes_[at_])) ++at_;
        return bytes_.substr(start, at_ - start);
    }

    std::optional<char> NextChar() {
        if (at_ == bytes_.size()) return std::nullopt;
        return bytes_[at_++];
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

bool SkipToKey(TokenReader& reader, std::string_view key) {
    while (auto token = reader.NextToken()) {
        if (*token == key) return true;
    }
    return false;
}

// The first token held only the opening quote and the first word: the value goes on, blanks and
// line breaks included, up to its closing quote and the one character after it (its semicolon).
bool ContinueValue(TokenReader& reader, std::string& token) {
    while (token.find('"', 1) == std::string::npos) {
        auto c = reader.NextChar();
        if (!c) return true;
        token += *c;
        if (token.size() > LongestToken) return false;
    }
    if (auto c = reader.NextChar()) token += *c;
    return token.size() <= LongestToken;
}

// The value token, its continuation read; nothing when the entry is malformed or too long.
std::optional<std::string> ReadValueToken(TokenReader& reader) {
    auto first = reader.NextToken();
    if (!first || first->size() > LongestToken || first->front() != '"') return std::nullopt;
    std::string token(*first);
    size_t lastQuote = token.rfind('"');
    if (lastQuote == 1) return std::nullopt; // "" and nothing after: an empty value
    if (lastQuote == 0 && !ContinueValue(reader, token)) return std::nullopt;
    return token;
}

// The 1-based position of the semicolon that closes the value, or 0. It must come right after a
// closing quote: a token such as "abc"x; or a value cut off by the end of the file is not a value.
size_t ClosingSemicolon(const std::string& token, int maximumLength) {
    size_t semicolon = token.rfind(';');
    if (semicolon == std::string::npos) return 0;
    size_t p = semicolon + 1;
    if (p <= 3 || p > static_cast<size_t>(maximumLength) + 3) return 0; // 1 to maximumLength characters
    if (token[semicolon - 1] != '"') return 0;
    return p;
}

} // namespace

std::optional<std::string> LoadDeviceFile(const std::filesystem::path& workDir) {
    const auto file = platform::ReadOperatorFile(workDir / DeviceFileName);
    if (!file) return std::nullopt;
    const std::string& raw = file->bytes;
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

int FindKeyValue(std::string_view fileBytes, std::string_view key, int maximumLength, KeyValueBuffer& valueBuffer,
                 uint32_t& keyFound) {
    TokenReader reader(fileBytes);
    if (!SkipToKey(reader, key)) return KeyValueNotFound;
    auto equals = reader.NextToken();
    if (!equals || *equals != "=") return KeyValueNotFound;
    auto token = ReadValueToken(reader);
    if (!token) return KeyValueNotFound;
    size_t p = ClosingSemicolon(*token, maximumLength);
    if (p == 0) return KeyValueNotFound;
    std::memcpy(valueBuffer.data(), token->data(), token->size());
    valueBuffer[token->size()] = '\0';
    keyFound = 1;
    return static_cast<int>(p);
}

int ReadKeyValue(const std::filesystem::path& workDir, std::string_view key, int maximumLength,
                 KeyValueBuffer& valueBuffer, uint32_t& keyFound) {
    auto bytes = LoadDeviceFile(workDir);
    if (!bytes) return KeyValueCannotOpen;
    return FindKeyValue(*bytes, key, maximumLength, valueBuffer, keyFound);
}

std::string_view ValueOf(const KeyValueBuffer& valueBuffer, int result) {
    if (result <= 3) return {};
    return std::string_view(valueBuffer.data() + 1, static_cast<size_t>(result - 3));
}

std::string_view TokenOf(const KeyValueBuffer& valueBuffer) {
    return std::string_view(valueBuffer.data(), ::strnlen(valueBuffer.data(), valueBuffer.size()));
}

} // namespace kestrel::info
