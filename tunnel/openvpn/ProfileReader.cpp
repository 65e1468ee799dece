/*
 * Turns profile text into a list of entries, each holding a directive's words and, for an inline
 * tag, the raw block under it. read() walks the text with a position and a line number that
 * advance together, and splitLine() breaks each piece into words. readConnection() does the same
 * for text already in memory, counting from the caller's line number. Whatever is refused leaves
 * as a ProfileReadError carrying the line it was found on.
 */
#include "tunnel/openvpn/ProfileReader.h"

#include <algorithm>

namespace vorka::tunnel {

namespace {

// The next piece as fgets(buffer, size) returns it: up to size - 1 bytes, ending after a line feed.
std::string_view nextPiece(std::string_view text, size_t pos, size_t size) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    // A longer line is cut here, and the next call goes on with its remainder as a new piece.
    end = std::min(end, pos + size - 1);
    return text.substr(pos, end - pos);
}

// A piece cut before its line feed adds 0, so the count stays one of physical lines.
int lineFeeds(std::string_view piece) {
    return static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
}

// This looks at words already split, so a tag followed by an argument is an ordinary directive.
bool isInlineTag(const std::vector<std::string>& words) {
    if (words.size() != 1) return false;
    const std::string& word = words[0];
    return !word.empty() && word.front() == '<' && word.back() == '>' && word.size() >= 2;
}

void dropDoubleDash(std::string& word) {
    if (word.size() >= 3 && word.compare(0, 2, "--") == 0) word.erase(0, 2);
}

} // namespace

// Walks the line one character at a time: `state` says what kind of word it is in, `out` is the
// character to add, and 0 adds nothing.
std::optional<std::vector<std::string>> ProfileReader::splitLine(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    enum class State { between, plain, doubleQuoted, singleQuoted };
    std::vector<std::string> words;
    std::string word;
    State state = State::between;
    bool escaped = false;
    // The terminating NUL is part of the walk: it ends the last word.
    for (size_t i = 0; i <= line.size(); ++i) {
        const char in = i < line.size() ? line[i] : '\0';
        char out = 0;
        // The backslash itself is dropped and only marks the next character; within single quotes
        // it is an ordinary character.
        if (!escaped && in == '\\' && state != State::singleQuoted) {
            escaped = true;
            continue;
        }
        bool wordDone = false;
        switch (state) {
        case State::between:
            if (!isBlank(in)) {
                // A comment starts only where a word would, escaped or not.
                if (in == ';' || in == '#') return words;
                if (!escaped && in == '"')
                    state = State::doubleQuoted;
                else if (!escaped && in == '\'')
                    state = State::singleQuoted;
                else {
                    out = in;
                    state = State::plain;
                }
            }
            break;
        case State::plain:
            // The final NUL counts as a blank and so ends the word. A quote in here is ordinary
            // text: a"b stays one word.
            if (!escaped && isBlank(in))
                wordDone = true;
            else
                out = in;
            break;
        case State::doubleQuoted:
            // The closing quote ends the word at once, so "a"b gives two words, and "" gives an
            // empty one.
            if (!escaped && in == '"')
                wordDone = true;
            else
                out = in;
            break;
        case State::singleQuoted:
            if (in == '\'')
                wordDone = true;
            else
                out = in;
            break;
        }
        if (wordDone) {
            words.push_back(std::move(word));
            word.clear();
            state = State::between;
        }
        if (escaped && out && !(out == '\\' || out == '"' || isBlank(out))) return std::nullopt;
        escaped = false;
        if (out) word += out;
        // openvpn stops reading a line once it has its most words; the rest is not looked at.
        if (words.size() >= kMaxWords) break;
    }
    // Still being inside a word means an unclosed quote or an escaped end. Stopping at kMaxWords
    // comes right after a finished word, so a bad quote further on does not refuse the line.
    if (state != State::between) return std::nullopt;
    return words;
}

std::vector<ProfileEntry> ProfileReader::read(std::string_view text) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        throw ProfileReadError(1 + lineFeeds(text.substr(0, nul)), "the profile holds a NUL byte");
    std::vector<ProfileEntry> entries;
    size_t pos = 0;
    int line = 1;
    bool first = true;
    while (pos < text.size()) {
        // One more than kPieceSize lets a piece reach the full 256 bytes, which the check below
        // refuses: 254 characters and a line feed pass, 255 and a line feed do not.
        std::string_view piece = nextPiece(text, pos, kPieceSize + 1);
        const int startLine = line;
        line += lineFeeds(piece);
        pos += piece.size();
        if (piece.size() == kPieceSize)
            throw ProfileReadError(startLine, "the line is longer than openvpn reads (255 bytes)");
        // Done after the length check, so the mark's three bytes count towards the limit.
        if (first && piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
        first = false;
        auto words = splitLine(piece);
        if (!words) throw ProfileReadError(startLine, "openvpn cannot split this line into words");
        if (words->empty()) continue;
        dropDoubleDash((*words)[0]);
        ProfileEntry entry{startLine, std::move(*words), std::nullopt, {}, 0};
        if (isInlineTag(entry.words)) {
            std::string tag = entry.words[0].substr(1, entry.words[0].size() - 2);
            const std::string close = "</" + tag + ">";
            const size_t contentStart = pos;
            bool closed = false;
            while (pos < text.size()) {
                // Long lines are not refused in a block. The remainder of one over 255 bytes is a
                // piece of its own, and a closing tag at its start ends the block too.
                std::string_view blockPiece = nextPiece(text, pos, kPieceSize);
                size_t blank = 0;
                while (blank < blockPiece.size() && isBlank(blockPiece[blank]))
                    ++blank;
                if (blockPiece.substr(blank, close.size()) == close) {
                    // `pos` and `line` still stand at the closing piece here, so the content stops
                    // before it and closingLine is its own number.
                    entry.inlineContent = std::string(text.substr(contentStart, pos - contentStart));
                    entry.closingRest = std::string(blockPiece.substr(blank + close.size()));
                    entry.closingLine = line;
                    closed = true;
                }
                line += lineFeeds(blockPiece);
                pos += blockPiece.size();
                // Leaving only after both counters have moved lets the outer loop go on behind the
                // closing line.
                if (closed) break;
            }
            if (!closed) throw ProfileReadError(startLine, "the inline block <" + tag + "> is not closed");
            entry.words = {std::move(tag)};
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ProfileEntry> ProfileReader::readConnection(std::string_view text, int firstLine) {
    std::vector<ProfileEntry> entries;
    int line = firstLine;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before anything can skip the line, so blank and comment lines keep later numbers
        // right.
        const int at = line++;
        // openvpn reads these from memory with a 256-byte buffer and cuts lines of 256 bytes and
        // more without telling; a real profile has none near that, so we refuse from 255 on
        // rather than read up to the very edge.
        if (raw.size() >= kPieceSize - 1) throw ProfileReadError(at, "the line is longer than openvpn reads");
        auto words = splitLine(raw);
        if (!words) throw ProfileReadError(at, "openvpn cannot split this line into words");
        if (words->empty()) continue;
        dropDoubleDash((*words)[0]);
        if (isInlineTag(*words))
            throw ProfileReadError(at, "inline blocks inside <connection> are not allowed");
        entries.push_back(ProfileEntry{at, std::move(*words), std::nullopt, {}, 0});
    }
    return entries;
}

} // namespace vorka::tunnel
