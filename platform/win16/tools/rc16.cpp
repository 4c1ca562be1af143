// rc16 - compiles a resource script into a 16-bit Windows .res image.
//
//   rc16 [-D NAME=VALUE]... -o OUTPUT.res INPUT.rc
//
// The subset of the resource-script language that the module's script uses:
//
//   - Comments (// and /* */), "#define NAME expression", and "#include"
//     lines, which are skipped: the constants of <windows.h> and <ver.h>
//     that dialog templates and version resources use are built in.
//   - Expressions of numbers (decimal, 0x hexadecimal, suffixes L and U),
//     names, parentheses, unary - ~ NOT, and the operators | & + -.
//   - "name DIALOG x, y, cx, cy" with STYLE, CAPTION, FONT, MENU and CLASS
//     statements and a BEGIN ... END list of
//     "CONTROL text, id, class, style, x, y, cx, cy" statements.
//   - "name VERSIONINFO" with FILEVERSION, PRODUCTVERSION, FILEFLAGSMASK,
//     FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE and nested BLOCK and VALUE
//     statements.
//   - "name type BEGIN data END" for RCDATA and user-defined types: each
//     number is a 16-bit word (32-bit with the suffix L), each string its
//     bytes without an added zero.
//   - Memory options after the type: PRELOAD, LOADONCALL, FIXED, MOVEABLE,
//     DISCARDABLE, PURE, IMPURE.
//   - { and } for BEGIN and END.
//
// Output, per resource: the type and the name (0xFF and a 16-bit number, or
// an upper-case zero-terminated string), the 16-bit memory flags, the
// 32-bit size, then the data. All numbers little-endian, nothing aligned.
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "win16/win16.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The name that Fail prints before the line number. main sets it before it runs each lexer: to a
// placeholder for a -D value, then to the script's path.
std::string g_file;

// Prints one message in the file:line form and ends the process with status 1. Since main writes
// the output only after parsing is done, an error reported here leaves no partial image behind.
// Callers rely on it not returning: Primary and Next have no return after their last Fail.
[[noreturn]] void Fail(int line, const char* format, ...) {
    std::fprintf(stderr, "%s:%d: error: ", g_file.c_str(), line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

// ---- Tokens ------------------------------------------------------------

enum class Tok { End, Name, Number, String, Punct };

// A list returned by a Lexer ends with a token of kind End, which carries the last line number so
// that errors at the end of the input can name a line.
struct Token {
    Tok kind = Tok::End;
    std::string text;  // name (as written), string bytes, punctuation
    uint32_t value = 0;
    // Set by the suffix L alone; U is accepted and changes nothing. It decides between two and
    // four bytes in data lists.
    bool isLong = false;
    int line = 0;
};

// The cast is needed because isalpha is undefined for negative values other than EOF, and bytes
// from 0x80 are negative where char is signed.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Keywords, defined names and constants are compared in this form, so they match in any case. The
// token's text keeps the spelling of the source.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Turns the whole source into tokens in one pass and files #define bodies in the shared map on the
// way. Because main runs it to the end before the parser starts, a name has its last definition
// everywhere in the script, even above the line that defines it, and a #define overrides a -D of
// the same name. The map belongs to the caller and must outlive the lexer.
class Lexer {
public:
    Lexer(std::string source, std::map<std::string, std::vector<Token>>* defines)
        : src_(std::move(source)), defines_(defines) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        while (true) {
            // Skipping comes first, so that blanks or comments at the end of the text lead to the
            // end test and Next starts on a character of a token.
            SkipSpace();
            if (pos_ >= src_.size())
                break;
            char c = src_[pos_];
            if (c == '#' && AtLineStart()) {
                Directive(&out);
                continue;
            }
            out.push_back(Next());
        }
        Token end;
        end.line = line_;
        out.push_back(end);
        return out;
    }

private:
    // Looks back over spaces and tabs to a newline or the start of the text. A comment before the
    // # on the same line makes this false, and Next then rejects the # as an unexpected character.
    bool AtLineStart() const {
        for (size_t i = pos_; i-- > 0;) {
            if (src_[i] == '\n')
                return true;
            if (src_[i] != ' ' && src_[i] != '\t')
                return false;
        }
        return true;
    }

    // Keeps line_ in step with pos_. Line comments and Directive stop in front of their newline,
    // so that it is counted here, once.
    void SkipSpace() {
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
                while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
                // The search starts two characters on, so the star that opens the comment cannot
                // also close it.
                size_t close = src_.find("*/", pos_ + 2);
                if (close == std::string::npos)
                    Fail(line_, "unterminated comment");
                // The comparison gives 0 or 1, so this adds one for each newline inside the
                // comment.
                for (size_t i = pos_; i < close; ++i) line_ += src_[i] == '\n';
                pos_ = close + 2;
            } else {
                break;
            }
        }
    }

    // "#define NAME tokens..." records NAME; "#include" and the others are
    // skipped (the standard constants are built in).
    void Directive(std::vector<Token>* /*out*/) {
        size_t end = src_.find('\n', pos_);
        if (end == std::string::npos)
            end = src_.size();
        std::string text = src_.substr(pos_ + 1, end - pos_ - 1);
        const int line = line_;
        // Stops at the newline, not after it, which leaves it for SkipSpace to count.
        pos_ = end;
        std::istringstream words(text);
        std::string directive;
        words >> directive;
        if (directive == "define") {
            std::string name;
            words >> name;
            if (name.empty() || !IsNameStart(name[0]))
                Fail(line, "bad #define");
            std::string rest;
            std::getline(words, rest);
            // The body gets a lexer of its own, limited to this line, so a comment or string in it
            // must also end here. Names in the body stay names; Primary resolves them at each use.
            Lexer sub(rest, defines_);
            // A new lexer counts from 1; this makes errors in the body name the script's line.
            sub.line_ = line;
            std::vector<Token> body = sub.Run();
            // Drops the End token, as Primary adds one with the line of the use. An empty body is
            // stored too and fails only when an expression uses it.
            body.pop_back();
            (*defines_)[Upper(name)] = body;
        } else if (directive != "include" && directive != "pragma") {
            Fail(line, "unsupported directive #%s", directive.c_str());
        }
    }

    // Reads the token that starts at pos_, where Run has made sure that a character is left and
    // that it is not blank. On return pos_ is just past the token.
    Token Next() {
        Token t;
        t.line = line_;
        char c = src_[pos_];
        if (c == '"') {
            t.kind = Tok::String;
            ++pos_;
            // Escapes are resolved while the bytes are collected, so the text may hold zero bytes
            // and has to be copied by length. A string cannot run over the end of a line.
            while (true) {
                if (pos_ >= src_.size() || src_[pos_] == '\n')
                    Fail(line_, "unterminated string");
                char d = src_[pos_++];
                if (d == '"') {
                    if (pos_ < src_.size() && src_[pos_] == '"') {  // "" is one quote
                        t.text += '"';
                        ++pos_;
                        continue;
                    }
                    break;
                }
                if (d == '\\') {
                    if (pos_ >= src_.size())
                        Fail(line_, "unterminated string");
                    char e = src_[pos_++];
                    switch (e) {
                        case 'n':
                            t.text += '\n';
                            break;
                        case 't':
                            t.text += '\t';
                            break;
                        case 'r':
                            t.text += '\r';
                            break;
                        case 'a':
                            t.text += '\b';
                            break;
                        case '\\':
                            t.text += '\\';
                            break;
                        case '"':
                            t.text += '"';
                            break;
                        // Takes two hexadecimal digits at most: \x414 gives the byte 0x41 and then
                        // the character 4.
                        case 'x': {
                            unsigned v = 0;
                            int n = 0;
                            while (n < 2 && pos_ < src_.size() &&
                                   std::isxdigit(static_cast<unsigned char>(src_[pos_]))) {
                                v = v * 16 +
                                    static_cast<unsigned>(
                                        std::isdigit(static_cast<unsigned char>(src_[pos_]))
                                            ? src_[pos_] - '0'
                                            : std::tolower(src_[pos_]) - 'a' + 10);
                                ++pos_;
                                ++n;
                            }
                            t.text += static_cast<char>(v);
                            break;
                        }
                        default:
                            // One to three octal digits: \101 is 1 * 64 + 0 * 8 + 1 = 65, the
                            // letter A, and \0 is a zero byte.
                            if (e >= '0' && e <= '7') {
                                unsigned v = static_cast<unsigned>(e - '0');
                                int n = 1;
                                while (n < 3 && pos_ < src_.size() && src_[pos_] >= '0' &&
                                       src_[pos_] <= '7') {
                                    v = v * 8 + static_cast<unsigned>(src_[pos_++] - '0');
                                    ++n;
                                }
                                t.text += static_cast<char>(v);
                            } else {
                                Fail(line_, "unknown escape \\%c", e);
                            }
                    }
                    continue;
                }
                t.text += d;
            }
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Tok::Number;
            size_t start = pos_;
            // Without the 0x prefix the base stays ten even after a leading zero, so 010 is ten.
            int base = 10;
            if (c == '0' && pos_ + 1 < src_.size() &&
                (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
                base = 16;
                pos_ += 2;
            }
            uint64_t v = 0;
            size_t digits = 0;
            while (pos_ < src_.size()) {
                char d = src_[pos_];
                int digit;
                if (std::isdigit(static_cast<unsigned char>(d))) {
                    digit = d - '0';
                } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(d))) {
                    digit = std::tolower(d) - 'a' + 10;
                } else {
                    break;
                }
                if (digit >= base)
                    Fail(line_, "bad digit in number");
                v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
                // Tested after each digit: v is below 2^32 before the step, so multiplying by at
                // most 16 and adding a digit cannot overflow 64 bits.
                if (v > 0xFFFFFFFFu)
                    Fail(line_, "number too large");
                ++pos_;
                ++digits;
            }
            if (digits == 0)
                Fail(line_, "bad number");
            // Suffix letters may come in either case, in any order and repeated, as in 1UL.
            while (pos_ < src_.size() && (src_[pos_] == 'L' || src_[pos_] == 'l' ||
                                          src_[pos_] == 'U' || src_[pos_] == 'u')) {
                if (src_[pos_] == 'L' || src_[pos_] == 'l')
                    t.isLong = true;
                ++pos_;
            }
            // Rejects a number that runs into a name, such as 12ab, which would otherwise become
            // two tokens.
            if (pos_ < src_.size() && IsNameChar(src_[pos_]))
                Fail(line_, "bad number");
            t.value = static_cast<uint32_t>(v);
            t.text = src_.substr(start, pos_ - start);
            return t;
        }
        if (IsNameStart(c)) {
            t.kind = Tok::Name;
            size_t start = pos_;
            while (pos_ < src_.size() && IsNameChar(src_[pos_])) ++pos_;
            t.text = src_.substr(start, pos_ - start);
            return t;
        }
        if (std::strchr(",|&+-~(){}", c) != nullptr) {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            ++pos_;
            return t;
        }
        Fail(line_, "unexpected character '%c'", c);
    }

    std::string src_;
    size_t pos_ = 0;
    int line_ = 1;
    // Shared with the lexers made for #define bodies and read by the parser afterwards.
    std::map<std::string, std::vector<Token>>* defines_;
};

// ---- Built-in constants --------------------------------------------------

// The styles come from win16.h, the one definition of their values; the
// version constants of <ver.h> are rc16's own (nothing else uses them).
std::pair<const std::string, uint32_t> Named(const char* name, unsigned long value) {
    return {name, static_cast<uint32_t>(value)};
}
// Makes the key's text and the value from one word, so that an entry cannot pair a name with
// another style's value.
#define STYLE(name) Named(#name, name)

// Looked up by the upper-case word, after the script's own definitions, so a #define can replace
// an entry. Primary marks a value above 0xFFFF as long, so in a data list VOS_DOS_WINDOWS16 fills
// four bytes and VFT_DLL two.
const std::map<std::string, uint32_t>& Constants() {
    static const std::map<std::string, uint32_t> table = {
        // Window styles.
        STYLE(WS_OVERLAPPED),
        STYLE(WS_POPUP),
        STYLE(WS_CHILD),
        STYLE(WS_MINIMIZE),
        STYLE(WS_VISIBLE),
        STYLE(WS_DISABLED),
        STYLE(WS_CLIPSIBLINGS),
        STYLE(WS_CLIPCHILDREN),
        STYLE(WS_MAXIMIZE),
        STYLE(WS_CAPTION),
        STYLE(WS_BORDER),
        STYLE(WS_DLGFRAME),
        STYLE(WS_VSCROLL),
        STYLE(WS_HSCROLL),
        STYLE(WS_SYSMENU),
        STYLE(WS_THICKFRAME),
        STYLE(WS_GROUP),
        STYLE(WS_TABSTOP),
        STYLE(WS_MINIMIZEBOX),
        STYLE(WS_MAXIMIZEBOX),
        // Dialog styles.
        STYLE(DS_ABSALIGN),
        STYLE(DS_SYSMODAL),
        STYLE(DS_LOCALEDIT),
        STYLE(DS_SETFONT),
        STYLE(DS_MODALFRAME),
        STYLE(DS_NOIDLEMSG),
        // Buttons.
        STYLE(BS_PUSHBUTTON),
        STYLE(BS_DEFPUSHBUTTON),
        STYLE(BS_CHECKBOX),
        STYLE(BS_AUTOCHECKBOX),
        STYLE(BS_RADIOBUTTON),
        STYLE(BS_3STATE),
        STYLE(BS_AUTO3STATE),
        STYLE(BS_GROUPBOX),
        STYLE(BS_USERBUTTON),
        STYLE(BS_AUTORADIOBUTTON),
        STYLE(BS_OWNERDRAW),
        STYLE(BS_LEFTTEXT),
        // Static controls.
        STYLE(SS_LEFT),
        STYLE(SS_CENTER),
        STYLE(SS_RIGHT),
        STYLE(SS_ICON),
        STYLE(SS_BLACKRECT),
        STYLE(SS_GRAYRECT),
        STYLE(SS_WHITERECT),
        STYLE(SS_BLACKFRAME),
        STYLE(SS_GRAYFRAME),
        STYLE(SS_WHITEFRAME),
        STYLE(SS_SIMPLE),
        STYLE(SS_LEFTNOWORDWRAP),
        STYLE(SS_NOPREFIX),
        // Version resources.
        {"VS_FF_DEBUG", 0x1u},
        {"VS_FF_PRERELEASE", 0x2u},
        {"VS_FF_PATCHED", 0x4u},
        {"VS_FF_PRIVATEBUILD", 0x8u},
        {"VS_FF_INFOINFERRED", 0x10u},
        {"VS_FF_SPECIALBUILD", 0x20u},
        {"VS_FFI_FILEFLAGSMASK", 0x3Fu},
        {"VOS_UNKNOWN", 0x0u},
        {"VOS_DOS", 0x00010000u},
        {"VOS_OS216", 0x00020000u},
        {"VOS_OS232", 0x00030000u},
        {"VOS_NT", 0x00040000u},
        {"VOS__WINDOWS16", 0x1u},
        {"VOS__PM16", 0x2u},
        {"VOS__PM32", 0x3u},
        {"VOS__WINDOWS32", 0x4u},
        {"VOS_DOS_WINDOWS16", 0x00010001u},
        {"VOS_DOS_WINDOWS32", 0x00010004u},
        {"VFT_UNKNOWN", 0x0u},
        {"VFT_APP", 0x1u},
        {"VFT_DLL", 0x2u},
        {"VFT_DRV", 0x3u},
        {"VFT_FONT", 0x4u},
        {"VFT_VXD", 0x5u},
        {"VFT_STATIC_LIB", 0x7u},
        {"VFT2_UNKNOWN", 0x0u},
    };
    return table;
}

#undef STYLE

// Standard resource types by keyword.
const std::map<std::string, uint16_t>& TypeKeywords() {
    // In the type position these words are read as types even if a #define has the same name. An
    // entry here does not mean that the type can be compiled: Resource handles DIALOG, RCDATA and
    // VERSIONINFO and stops with an error on the other keywords.
    static const std::map<std::string, uint16_t> table = {
        {"CURSOR", 1},       {"BITMAP", 2},  {"ICON", 3},         {"MENU", 4},
        {"DIALOG", 5},       {"STRING", 6},  {"FONTDIR", 7},      {"FONT", 8},
        {"ACCELERATORS", 9}, {"RCDATA", 10}, {"VERSIONINFO", 16},
    };
    return table;
}

// ---- Output helpers ------------------------------------------------------

void Put16(Bytes* b, uint32_t v) {
    // Low byte first. Bits above the low 16 are dropped without a check: 0x12345 is stored as 45
    // 23.
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    // The low word goes first, so 0x00010002 becomes 02 00 01 00.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutString(Bytes* b, const std::string& s) {
    b->insert(b->end(), s.begin(), s.end());
    b->push_back(0);
}
// Pads by the buffer's own size, so offsets count from its start. This works because Resource
// gives each resource a fresh buffer and copies it to the output afterwards.
void Align4(Bytes* b) {
    while (b->size() % 4 != 0) b->push_back(0);
}
void Patch16(Bytes* b, size_t at, size_t v) {
    if (v > 0xFFFF)
        Fail(0, "block larger than 64 KB");
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A resource's type or name: a number or an upper-case string.
struct Id {
    // True by default, so code that has a number sets only the number.
    bool isNumber = true;
    uint16_t number = 0;
    std::string name;
};

// The first byte tells a reader which form follows. The number 10 becomes FF 0A 00; the name about
// becomes ABOUT and a zero byte.
void PutId(Bytes* b, const Id& id) {
    if (id.isNumber) {
        b->push_back(0xFF);
        Put16(b, id.number);
    } else {
        PutString(b, Upper(id.name));
    }
}

// ---- Parser --------------------------------------------------------------

enum MemoryFlags : uint16_t {
    // FIXED and LOADONCALL have no bits of their own: they are the absence of MEM_MOVEABLE and of
    // MEM_PRELOAD.
    MEM_MOVEABLE = 0x0010,
    MEM_PURE = 0x0020,
    MEM_PRELOAD = 0x0040,
    MEM_DISCARDABLE = 0x1000
};

// A recursive-descent parser that looks one token ahead. Its methods leave pos_ on the first token
// they did not use and report the first error through Fail, so there is no recovery and no error
// result to check. The token list must end with End. The definitions are held by reference and
// must outlive the parser.
class Parser {
public:
    Parser(std::vector<Token> tokens, const std::map<std::string, std::vector<Token>>& defines)
        : toks_(std::move(tokens)), defines_(defines) {}

    Bytes Run() {
        // Resources are appended in script order with nothing between them; a script without
        // resources gives an empty image.
        Bytes out;
        while (Peek().kind != Tok::End) Resource(&out);
        return out;
    }

private:
    const Token& Peek() const { return toks_[pos_]; }
    Token Take() {
        Token t = toks_[pos_];
        // Staying on End keeps Peek in range however often a caller takes a token at the end of
        // the input.
        if (t.kind != Tok::End)
            ++pos_;
        return t;
    }
    bool IsPunct(const char* p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
    // Only the token is folded, so w must be given in upper case.
    bool IsWord(const char* w) const { return Peek().kind == Tok::Name && Upper(Peek().text) == w; }
    void Expect(const char* p) {
        if (!IsPunct(p))
            Fail(Peek().line, "expected '%s'", p);
        Take();
    }
    // For lists in which the comma between items may be left out.
    void SkipComma() {
        if (IsPunct(","))
            Take();
    }
    bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
    bool IsEnd() const { return IsWord("END") || IsPunct("}"); }
    void ExpectBegin() {
        if (!IsBegin())
            Fail(Peek().line, "expected BEGIN");
        Take();
    }
    void ExpectEnd() {
        if (!IsEnd())
            Fail(Peek().line, "expected END");
        Take();
    }

    std::string String() {
        if (Peek().kind != Tok::String)
            Fail(Peek().line, "expected a string");
        return Take().text;
    }

    // Expressions ----------------------------------------------------------
    struct Value {
        // Arithmetic is unsigned and wraps, so a negative number is held in two's complement: -1
        // is 0xFFFFFFFF.
        uint32_t v = 0;
        bool isLong = false;
    };

    // Reads one operand with its prefixes. A prefix applies to the next operand alone, so -1+3 is
    // 2. Parentheses, prefixes and defined names each pass depth + 1 to the step inside them.
    Value Primary(int depth = 0) {
        // This also stops a name that is defined through itself: each expansion adds one to depth,
        // so defining A as A ends in this error and not in endless recursion.
        if (depth > 32)
            Fail(Peek().line, "expression too deep");
        const Token t = Take();
        if (t.kind == Tok::Number)
            return Value{t.value, t.isLong};
        if (t.kind == Tok::Punct && t.text == "(") {
            Value v = Expression(depth + 1);
            Expect(")");
            return v;
        }
        if (t.kind == Tok::Punct && t.text == "-") {
            Value v = Primary(depth + 1);
            return Value{0u - v.v, v.isLong};
        }
        if (t.kind == Tok::Punct && t.text == "~") {
            Value v = Primary(depth + 1);
            return Value{~v.v, v.isLong};
        }
        if (t.kind == Tok::Punct && t.text == "+")
            return Primary(depth + 1);
        if (t.kind == Tok::Name) {
            const std::string key = Upper(t.text);
            if (key == "NOT") {
                Value v = Primary(depth + 1);
                return Value{~v.v, v.isLong};
            }
            auto d = defines_.find(key);
            if (d != defines_.end()) {
                std::vector<Token> body = d->second;
                Token end;
                end.line = t.line;
                body.push_back(end);
                // A parser of its own evaluates the stored body as a unit, as if it stood in
                // parentheses. With A defined as 1+2, 4-A is 4-3 = 1, where pasting the tokens in
                // would give 4-1+2 = 5. The End token added above is what stops this parser and
                // gives its errors the line of the use.
                Parser sub(body, defines_);
                Value v = sub.Expression(depth + 1);
                // The body has to be one whole expression; a body of 1 2 leaves a token over and
                // is refused.
                if (sub.Peek().kind != Tok::End)
                    Fail(t.line, "bad value of %s", t.text.c_str());
                return v;
            }
            auto c = Constants().find(key);
            if (c != Constants().end())
                return Value{c->second, c->second > 0xFFFF};
            Fail(t.line, "unknown name %s", t.text.c_str());
        }
        Fail(t.line, "expected a number");
    }

    // Works from left to right; the four operators have equal rank, unlike in C. 1|2&4 is (1|2)&4
    // = 0 here, while C gives 1. It ends before the first token that is not one of them, so the
    // next statement can follow without a separator.
    Value Expression(int depth = 0) {
        Value v = Primary(depth);
        while (IsPunct("|") || IsPunct("&") || IsPunct("+") || IsPunct("-")) {
            const std::string op = Take().text;
            Value r = Primary(depth);
            if (op == "|")
                v.v |= r.v;
            if (op == "&")
                v.v &= r.v;
            if (op == "+")
                v.v += r.v;
            if (op == "-")
                v.v -= r.v;
            // One long operand makes the result long, so 1L|2 fills four bytes in a data list.
            v.isLong = v.isLong || r.isLong;
        }
        return v;
    }
    uint32_t Number() { return Expression().v; }
    // Reads an expression for a 16-bit field, which the error message calls by the text in what.
    // Accepted are 0 to 0xFFFF and the wrapped form of -32768 to -1: -32768 gives 0x8000, while
    // -32769 is 0xFFFF7FFF and fails.
    uint16_t Word(const char* what) {
        // Taken before the expression is read, while the next token is still its first.
        const int line = Peek().line;
        const uint32_t v = Number();
        // A word is 16 bits, signed or not: -1 is 0xFFFF.
        if (v > 0xFFFF && v < 0xFFFF8000u)
            Fail(line, "%s does not fit 16 bits", what);
        return static_cast<uint16_t>(v);
    }

    // Resources ------------------------------------------------------------
    Id NameOrNumber() {
        // A word stands for itself unless it is defined or built in; then it is evaluated. With
        // IDD_ABOUT defined as 100 the resource gets the number 100, without the definition the
        // string IDD_ABOUT. A quoted string is taken as a name in either case.
        Id id;
        if (Peek().kind == Tok::Name && defines_.count(Upper(Peek().text)) == 0 &&
            Constants().count(Upper(Peek().text)) == 0) {
            id.isNumber = false;
            id.name = Take().text;
        } else if (Peek().kind == Tok::String) {
            id.isNumber = false;
            id.name = Take().text;
        } else {
            id.number = Word("resource number");
        }
        return id;
    }

    // Compiles one resource and appends it. The data is built in a separate buffer because its
    // size stands before it in the image, and because version blocks are padded by their offset
    // from the start of the resource.
    void Resource(Bytes* out) {
        const int line = Peek().line;
        const Id name = NameOrNumber();
        if (Peek().kind != Tok::Name && Peek().kind != Tok::Number)
            Fail(line, "expected a type");
        Id type;
        std::string keyword;
        if (Peek().kind == Tok::Name) {
            keyword = Upper(Peek().text);
            auto k = TypeKeywords().find(keyword);
            if (k != TypeKeywords().end()) {
                Take();
                type.number = k->second;
            } else {
                type = NameOrNumber();
                // The empty keyword leads to RawData below. A type given as a number goes the same
                // way, so 5 in place of DIALOG is followed by a plain data list and not by dialog
                // statements.
                keyword.clear();
            }
        } else {
            type.number = Word("type");
        }
        // The starting flags are 0x1030 for a dialog and 0x0030 for the other types; the options
        // in the script then change them.
        uint16_t flags = keyword == "DIALOG" ? (MEM_MOVEABLE | MEM_PURE | MEM_DISCARDABLE)
                                             : (MEM_MOVEABLE | MEM_PURE);
        MemoryOptions(&flags);
        Bytes data;
        if (keyword == "DIALOG") {
            Dialog(&data);
        } else if (keyword == "VERSIONINFO") {
            VersionInfo(&data);
        } else if (keyword.empty() || keyword == "RCDATA") {
            RawData(&data);
        } else {
            Fail(line, "resource type %s is not supported", keyword.c_str());
        }
        // The type goes first, the reverse of the script's order, because FindResource reads an
        // entry that way.
        PutId(out, type);
        PutId(out, name);
        Put16(out, flags);
        Put32(out, static_cast<uint32_t>(data.size()));
        out->insert(out->end(), data.begin(), data.end());
    }

    // Applies the options in the order written, so a later one wins. FIXED also clears the
    // discardable bit and DISCARDABLE also sets the moveable one, so a resource is never
    // discardable without being moveable. The first word that is not an option, such as BEGIN or
    // FILEVERSION, ends the list and is left for the caller.
    void MemoryOptions(uint16_t* flags) {
        while (Peek().kind == Tok::Name) {
            const std::string w = Upper(Peek().text);
            if (w == "PRELOAD") {
                *flags |= MEM_PRELOAD;
            } else if (w == "LOADONCALL") {
                *flags &= static_cast<uint16_t>(~MEM_PRELOAD);
            } else if (w == "FIXED") {
                *flags &= static_cast<uint16_t>(~(MEM_MOVEABLE | MEM_DISCARDABLE));
            } else if (w == "MOVEABLE") {
                *flags |= MEM_MOVEABLE;
            } else if (w == "DISCARDABLE") {
                *flags |= MEM_DISCARDABLE | MEM_MOVEABLE;
            } else if (w == "PURE") {
                *flags |= MEM_PURE;
            } else if (w == "IMPURE") {
                *flags &= static_cast<uint16_t>(~MEM_PURE);
            } else {
                return;
            }
            Take();
        }
    }

    // Appends the items one after another without alignment: "AB", 1, 2L becomes 41 42, 01 00, 02
    // 00 00 00.
    void RawData(Bytes* data) {
        ExpectBegin();
        while (!IsEnd()) {
            // Tested first so that an unclosed list is reported as a missing END; Expression would
            // complain about a missing number.
            if (Peek().kind == Tok::End)
                Fail(Peek().line, "missing END");
            if (Peek().kind == Tok::String) {
                const std::string s = Take().text;
                data->insert(data->end(), s.begin(), s.end());
            } else {
                const int line = Peek().line;
                // Word has the same range check but drops isLong, which is needed here to choose
                // the width.
                Value v = Expression();
                if (v.isLong) {
                    Put32(data, v.v);
                } else {
                    if (v.v > 0xFFFF && v.v < 0xFFFF8000u)
                        Fail(line, "word out of range");
                    Put16(data, v.v & 0xFFFF);
                }
            }
            SkipComma();
        }
        ExpectEnd();
    }

    // DIALOG: the 16-bit template. Header: style (32), item count (8),
    // x, y, cx, cy (16 each), menu, class, caption, then with DS_SETFONT the
    // point size (16) and face name. Each item: x, y, cx, cy, id (16 each),
    // style (32), class (one byte 0x80.. for a predefined class, else a
    // string), text (string), creation data size (8, here 0).
    void Dialog(Bytes* data) {
        // Everything is read into locals before anything is written, because the style and the
        // item count stand at the front of the template but are known only after the statements
        // behind them.
        uint16_t box[4];
        for (int i = 0; i < 4; ++i) {
            box[i] = Word("dialog position");
            if (i < 3)
                Expect(",");
        }
        // Applies when the script has no STYLE; a STYLE statement replaces the whole value.
        uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        bool styleGiven = false;
        std::string caption, menu, className, face;
        bool hasFont = false;
        uint16_t points = 0;
        // The statements may come in any order, and a repeated one replaces the earlier.
        while (!IsBegin()) {
            const int line = Peek().line;
            if (Peek().kind != Tok::Name)
                Fail(line, "expected a dialog statement");
            const std::string w = Upper(Take().text);
            if (w == "STYLE") {
                style = Number();
                styleGiven = true;
            } else if (w == "CAPTION") {
                caption = String();
            } else if (w == "FONT") {
                points = Word("point size");
                Expect(",");
                face = String();
                hasFont = true;
            } else if (w == "MENU") {
                menu = Take().text;
            } else if (w == "CLASS") {
                className = String();
            } else {
                Fail(line, "unknown dialog statement %s", w.c_str());
            }
        }
        (void)styleGiven;
        // Added after the loop, because a STYLE statement that follows FONT would overwrite the
        // bit.
        if (hasFont)
            style |= DS_SETFONT;
        ExpectBegin();
        struct Item {
            uint16_t x, y, cx, cy, id;
            uint32_t style;
            std::string className, text;
        };
        std::vector<Item> items;
        while (!IsEnd()) {
            const int line = Peek().line;
            if (!IsWord("CONTROL"))
                Fail(line, "expected CONTROL");
            Take();
            Item it{};
            it.text = String();
            Expect(",");
            it.id = Word("control id");
            Expect(",");
            it.className = String();
            Expect(",");
            // The two bits are added to each control's style, so the script need not write them.
            it.style = Number() | WS_CHILD | WS_VISIBLE;
            Expect(",");
            it.x = Word("x");
            Expect(",");
            it.y = Word("y");
            Expect(",");
            it.cx = Word("width");
            Expect(",");
            it.cy = Word("height");
            items.push_back(it);
            // The count is stored in one byte, so the 256th control ends the run.
            if (items.size() > 255)
                Fail(line, "more than 255 controls");
        }
        ExpectEnd();
        Put32(data, style);
        data->push_back(static_cast<uint8_t>(items.size()));
        for (uint16_t v : box) Put16(data, v);
        PutString(data, menu);
        PutString(data, className);
        PutString(data, caption);
        // Tests the style and not hasFont, so that the bit and the two fields agree. A STYLE that
        // sets the bit without a FONT statement gives a point size of 0 and an empty face name.
        if (style & 0x40u) {
            Put16(data, points);
            PutString(data, face);
        }
        // The order is part of the format: the index is added to 0x80 to form the class byte, so
        // button is 0x80 and combobox is 0x85. Entries must be in lower case, as the control's
        // class is folded that way before it is compared.
        static const char* const kClasses[] = {"button",  "edit",      "static",
                                               "listbox", "scrollbar", "combobox"};
        for (const Item& it : items) {
            Put16(data, it.x);
            Put16(data, it.y);
            Put16(data, it.cx);
            Put16(data, it.cy);
            Put16(data, it.id);
            Put32(data, it.style);
            int predefined = -1;
            for (int i = 0; i < 6; ++i) {
                std::string lower = it.className;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower == kClasses[i])
                    predefined = i;
            }
            if (predefined >= 0) {
                data->push_back(static_cast<uint8_t>(0x80 + predefined));
            } else {
                PutString(data, it.className);
            }
            PutString(data, it.text);
            data->push_back(0);
        }
    }

    // VERSIONINFO: 16-bit version blocks. A block is its size (16), its
    // value's size (16), its key (zero-terminated, then zeros to a 4-byte
    // boundary), its value (then zeros to a 4-byte boundary when children
    // follow) and its children, each starting on a 4-byte boundary. A
    // block's size counts everything up to the end of its last child
    // (or value), without the padding after it. Offsets are from the start
    // of the resource, which the .res image does not align; readers align
    // them the same way.
    void VersionInfo(Bytes* data) {
        // The statements before BEGIN are gathered first, since they fill one fixed structure in a
        // set order. The blocks after BEGIN are written while they are parsed, and their sizes are
        // patched in afterwards.
        uint32_t fileVersion[2] = {0, 0}, productVersion[2] = {0, 0};
        uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
        while (!IsBegin()) {
            const int line = Peek().line;
            if (Peek().kind != Tok::Name)
                Fail(line, "expected a version statement");
            const std::string w = Upper(Take().text);
            if (w == "FILEVERSION" || w == "PRODUCTVERSION") {
                // Parts left out stay zero, so 3,10 means 3,10,0,0.
                uint32_t parts[4] = {0, 0, 0, 0};
                for (int i = 0; i < 4; ++i) {
                    parts[i] = Word("version part");
                    if (i < 3) {
                        if (!IsPunct(","))
                            break;
                        Take();
                    }
                }
                uint32_t* target = w == "FILEVERSION" ? fileVersion : productVersion;
                // Two parts share one 32-bit number, the first in the high half: 3,10,0,103 gives
                // 0x0003000A and 0x00000067.
                target[0] = parts[0] << 16 | parts[1];
                target[1] = parts[2] << 16 | parts[3];
            } else if (w == "FILEFLAGSMASK") {
                flagsMask = Number();
            } else if (w == "FILEFLAGS") {
                flags = Number();
            } else if (w == "FILEOS") {
                os = Number();
            } else if (w == "FILETYPE") {
                type = Number();
            } else if (w == "FILESUBTYPE") {
                subtype = Number();
            } else {
                Fail(line, "unknown version statement %s", w.c_str());
            }
        }
        // The buffer is still empty, so this block starts at offset 0. Two sizes of 2 bytes and a
        // key of 16 with its zero put the value at offset 20.
        const size_t start = BlockHeader(data, "VS_VERSION_INFO");
        Bytes fixed;
        Put32(&fixed, 0xFEEF04BDu);  // signature
        Put32(&fixed, 0x00010000u);  // structure version 1.0
        Put32(&fixed, fileVersion[0]);
        Put32(&fixed, fileVersion[1]);
        Put32(&fixed, productVersion[0]);
        Put32(&fixed, productVersion[1]);
        Put32(&fixed, flagsMask);
        Put32(&fixed, flags);
        Put32(&fixed, os);
        Put32(&fixed, type);
        Put32(&fixed, subtype);
        Put32(&fixed, 0);  // date, high
        Put32(&fixed, 0);  // date, low
        // The thirteen 32-bit fields make 52 bytes, so the first child starts at 20 + 52 = 72,
        // already a multiple of 4.
        Patch16(data, start + 2, fixed.size());
        data->insert(data->end(), fixed.begin(), fixed.end());
        ExpectBegin();
        VersionChildren(data);
        ExpectEnd();
        // The total is known only now that the children are written.
        Patch16(data, start, data->size() - start);
    }

    // Starts a block with both sizes zero and returns its offset, which the caller needs for
    // Patch16: the block's size is at start, its value's size at start + 2. An offset is returned
    // because a pointer would not survive the growth of the vector. The first Align4 pads after
    // the preceding block, whose own size is already set; the second puts the value or the first
    // child on a boundary.
    size_t BlockHeader(Bytes* data, const std::string& key) {
        Align4(data);
        const size_t start = data->size();
        Put16(data, 0);
        Put16(data, 0);
        PutString(data, key);
        Align4(data);
        return start;
    }

    // Writes the statements up to END, which is left for the caller to take. It calls itself for a
    // BLOCK and patches that block's size after the call, so the size includes the padding between
    // the children.
    void VersionChildren(Bytes* data) {
        while (!IsEnd()) {
            const int line = Peek().line;
            if (IsWord("BLOCK")) {
                Take();
                const size_t start = BlockHeader(data, String());
                ExpectBegin();
                VersionChildren(data);
                ExpectEnd();
                Patch16(data, start, data->size() - start);
            } else if (IsWord("VALUE")) {
                Take();
                const size_t start = BlockHeader(data, String());
                // Collected apart from data so that its size can be taken without the header. The
                // values 0x409, 1252 give 09 04 E4 04, a size of 4.
                Bytes value;
                bool isText = false;
                while (IsPunct(",")) {
                    Take();
                    if (Peek().kind == Tok::String) {
                        const std::string s = Take().text;
                        value.insert(value.end(), s.begin(), s.end());
                        // One string among the items is enough to make the value text. Strings are
                        // joined with nothing between them: "1.", "0" is stored as 1.0 and one
                        // zero byte, a size of 4.
                        isText = true;
                    } else {
                        Value v = Expression();
                        if (v.isLong) {
                            Put32(&value, v.v);
                        } else {
                            Put16(&value, v.v & 0xFFFF);
                        }
                    }
                }
                // A text value is zero-terminated; its size counts the zero.
                if (isText && (value.empty() || value.back() != 0))
                    value.push_back(0);
                Patch16(data, start + 2, value.size());
                data->insert(data->end(), value.begin(), value.end());
                // The block ends here without padding; the next BlockHeader adds what is needed,
                // outside this size.
                Patch16(data, start, data->size() - start);
            } else {
                Fail(line, "expected BLOCK or VALUE");
            }
        }
    }

    std::vector<Token> toks_;
    // The index of the next token to be read.
    size_t pos_ = 0;
    const std::map<std::string, std::vector<Token>>& defines_;
};

}  // namespace

// Runs the stages in order: -D values into the definitions, the script through the lexer, its
// tokens through the parser, the finished image to disk. The lexer runs fill the map of
// definitions before the parser reads it. The exit status is 2 for wrong arguments and 1 for a
// script error or a failed read or write.
int main(int argc, char** argv) {
    std::string input, output;
    std::map<std::string, std::vector<Token>> defines;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A -o without a following argument does not match here and ends in the usage message.
        if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (a.rfind("-D", 0) == 0) {
            // The definition may be joined to -D or be the next argument. NAME=0x10 stores the
            // token 0x10 under NAME; NAME alone stores 1.
            std::string def = a.size() > 2 ? a.substr(2) : (i + 1 < argc ? argv[++i] : "");
            const size_t eq = def.find('=');
            std::string name = def.substr(0, eq);
            std::string body = eq == std::string::npos ? "1" : def.substr(eq + 1);
            g_file = "<command line>";
            Lexer lex(body, &defines);
            std::vector<Token> tokens = lex.Run();
            // Stored without the End token, in the same form as a #define body, because Primary
            // treats the two alike.
            tokens.pop_back();
            defines[Upper(name)] = tokens;
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            std::fprintf(stderr, "usage: rc16 [-D NAME=VALUE]... -o OUTPUT.res INPUT.rc\n");
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: rc16 [-D NAME=VALUE]... -o OUTPUT.res INPUT.rc\n");
        return 2;
    }
    // Binary mode passes the bytes on unchanged; the lexer skips a carriage return between tokens
    // as a blank.
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rc16: cannot read %s\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    g_file = input;
    Lexer lexer(text.str(), &defines);
    std::vector<Token> tokens = lexer.Run();
    Parser parser(std::move(tokens), defines);
    const Bytes res = parser.Run();
    // The image is written under a temporary name beside the output and renamed when complete, so
    // a failed write leaves an earlier output as it was.
    const std::string temp = output + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    // Closing is part of the test because buffered bytes may be written only then, and a full disk
    // can show up at that point.
    if (f == nullptr || std::fwrite(res.data(), 1, res.size(), f) != res.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "rc16: cannot write %s\n", output.c_str());
        return 1;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "rc16: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
