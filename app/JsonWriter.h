#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// A small writer of JSON text, two spaces to a level: the command line does without the window
// toolkit, and so without its JSON classes. Keys come out in the order written, so a document
// reads the same each run. Strings are written as valid UTF-8: a byte that is not part of a valid
// sequence becomes U+FFFD.
class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the next value in an object.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(uint64_t number);
    void value(int64_t number);
    void value(bool flag);
    void null();

    // The document, ended with a line feed once every level is closed.
    const std::string& text() const { return out_; }

private:
    void open(char bracket);
    void close(char bracket);
    // Before a value: the comma and line break of its place.
    void place();
    void newline();

    struct Level {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

} // namespace zuz
