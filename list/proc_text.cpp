/*
 * Turns mountinfo text into Mount records by splitting it into lines, then each line into fields.
 * The fields are views into the caller's text, while the records own copies and may outlive it.
 */
#include "proc_text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace primora {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal.
std::string Unescape(std::string_view field) {
    std::string path;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            int code = 0;
            const auto [end, error] =
                std::from_chars(field.data() + at + 1, field.data() + at + 4, code, 8);
            // All three digits must convert: "\040" becomes a blank, but "\04x" stops early and
            // stays as written.
            if (error == std::errc{} && end == field.data() + at + 4) {
                path += static_cast<char>(code);
                at += 3;
                continue;
            }
        }
        path += field[at];
    }
    return path;
}

} // namespace

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // After the last separator end is npos, and substr clamps the huge length to what remains,
        // so empty text gives one empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::vector<Mount> ParseMountInfo(std::string_view text) {
    std::vector<Mount> mounts;
    for (const std::string_view line : Split(text, '\n')) {
        // ID, parent, device, root, mount point, options, optional fields up
        // to "-", then type, source and the super block's options.
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        // Without a "-" the distance is 0, so separator[1] and separator[3] are read only where
        // they exist. The empty part after a final newline is dropped here too.
        if (fields.size() < 5 || fields.end() - separator < 4)
            continue;
        mounts.push_back({Unescape(fields[3]), Unescape(fields[4]), std::string(separator[1]),
                          std::string(separator[3])});
    }
    return mounts;
}

} // namespace primora
