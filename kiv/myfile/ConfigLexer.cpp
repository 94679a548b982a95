// Hand-written scanner of the configuration file and the entry points of one read.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config_parser.h"
#include "myfile/ConfigFile.h"
#include "myfile/ConfigReader.h"
#include "mythread/Mutex.h"

// Cleared before each parse and checked after it: a non-zero value fails the read even when
// configparse returns 0.
int config_err = 0;

namespace {

enum tLexerMode { eWAITING_ALL = 0, SCANNING_ID = 1, SCANNING_STRING = 2, SCANNING_DEC = 3, SKIPPING_LINE = 4 };

const int BLOCK_SIZE = 2048;
const int TOKEN_MAX = 1023;
// Both markers lie outside the signed byte range of -128 to 127, so a 0xFF byte, fetched as -1, is
// not mistaken for the end of the file.
const int CH_EOF = INT_MIN;
const int CH_ERROR = INT_MIN + 1;

Mutex& protect_config_file()
{
    // Never deleted, so a read made while the process exits still finds a live mutex.
    static Mutex* m = new Mutex;
    return *m;
}

// Both pointers are set only for the duration of one Config_Read_Stream, under
// protect_config_file; the parser's callbacks reach the target through them.
ConfigFileImpl* config_file = nullptr;
std::FILE* config_in = nullptr;

struct Scanner {
    char block[BLOCK_SIZE];
    size_t fill = 0;
    size_t pos = 0;
    char token[TOKEN_MAX + 1];
    int token_len = 0;
    tLexerMode mode = eWAITING_ALL;
    int linenum = 0;
    int colnum = 0;
    int pushed = 0;
    bool has_pushed = false;
    bool _end_of_file_reached = false;
    // The line being parsed (counted from 1) and the setting it assigns, for the refusals.
    int line = 1;
    std::string line_key;
    bool line_start = true;
    // Why the input ended before the end of the file; null while it has not.
    const char* stop = nullptr;
    bool stop_reported = false;

    void Reset()
    {
        fill = pos = 0;
        token_len = 0;
        token[0] = '\0';
        mode = eWAITING_ALL;
        linenum = colnum = 0;
        has_pushed = false;
        _end_of_file_reached = false;
        line = 1;
        line_key.clear();
        line_start = true;
        stop = nullptr;
        stop_reported = false;
    }

    // Characters are signed bytes: 128 and above come back negative.
    int Fetch()
    {
        // A pushed-back character was counted in colnum when first read, so it is returned without
        // counting it again. There is room for just one.
        if (has_pushed) {
            has_pushed = false;
            return pushed;
        }
        if (pos >= fill) {
            pos = 0;
            fill = std::fread(block, 1, BLOCK_SIZE, config_in);
            if (fill == 0)
                return std::ferror(config_in) ? CH_ERROR : CH_EOF;
        }
        ++colnum;
        return static_cast<signed char>(block[pos++]);
    }

    void PushBack(int c)
    {
        pushed = c;
        has_pushed = true;
    }

    bool Append(int c)
    {
        if (token_len >= TOKEN_MAX)
            return false;
        token[token_len++] = static_cast<char>(c);
        token[token_len] = '\0';
        return true;
    }

    int Finish(int code, const char* text)
    {
        mode = eWAITING_ALL;
        // The copy is needed because the next token overwrites the buffer; whoever takes
        // configlval.text has to free it.
        configlval.text = strdup(text);
        return code;
    }
};

Scanner scanner;

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
// Counting '\r' as a blank lets files with CRLF line ends read like those with LF.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\r'; }

int Scan()
{
    Scanner& s = scanner;
    for (;;) {
        int c = s.Fetch();
        if (c == CH_ERROR) {
            s.stop = "the file cannot be read";
            return -1;
        }
        if (c == CH_EOF) {
            // A number or a name at the very end is complete; an open string is not.
            if (s.mode == SCANNING_ID || s.mode == SCANNING_DEC) {
                // The next Scan meets the end again, now in eWAITING_ALL, and closes the line.
                // "Log=1" without a final newline thus gives ID_TOKEN, EQUAL_TOKEN, DECIMAL_TOKEN,
                // '\n' and then 0.
                s.PushBack(c);
                return s.Finish(s.mode == SCANNING_ID ? ID_TOKEN : DECIMAL_TOKEN, s.token);
            }
            s.mode = eWAITING_ALL;
            // One newline is supplied before the final 0, so the last line ends like the others
            // even when the file lacks its newline.
            if (!s._end_of_file_reached) {
                s._end_of_file_reached = true;
                return '\n';
            }
            return 0;
        }
        switch (s.mode) {
        case eWAITING_ALL:
            if (c == '\n') {
                s.colnum = 0;
                ++s.linenum;
                return '\n';
            }
            if (isBlank(c))
                break;
            if (c == '#') {
                // A comment may also follow a value: the skipped text yields nothing, and the
                // newline that ends it is still returned to close the setting.
                s.mode = SKIPPING_LINE;
                break;
            }
            s.token_len = 0;
            if (isLetter(c)) {
                s.Append(c);
                s.mode = SCANNING_ID;
                break;
            }
            if (isDigit(c)) {
                s.Append(c);
                s.mode = SCANNING_DEC;
                break;
            }
            if (c == '"') {
                s.Append(c);
                s.mode = SCANNING_STRING;
                break;
            }
            if (c == '=')
                return EQUAL_TOKEN;
            if (c < 0)
                s.stop = "a byte above 127 outside a quoted value";
            else if (c == 0)
                s.stop = "a NUL byte";
            // A NUL is returned as 0, the same code as the end of the input, so the parser may
            // finish without a syntax error. The stop reason set above is what makes configlex
            // record a refusal, and with it Read fails.
            return c;
        case SCANNING_ID:
        case SCANNING_DEC: {
            bool part = s.mode == SCANNING_ID ? (isLetter(c) || isDigit(c)) : isDigit(c);
            if (part) {
                if (!s.Append(c)) {
                    s.stop = "a name or number longer than 1023 characters";
                    return -2;
                }
                break;
            }
            // The character that ends a name or number belongs to the next token. In "Log=1" the
            // '=' is fetched while scanning the name, pushed back, and returned as EQUAL_TOKEN by
            // the next call. A newline is likewise counted only when it is returned.
            s.PushBack(c);
            return s.Finish(s.mode == SCANNING_ID ? ID_TOKEN : DECIMAL_TOKEN, s.token);
        }
        case SCANNING_STRING:
            // The token keeps its opening quote at index 0, so looking at the previous character
            // is valid even for "", which finishes as empty text. A backslash before a quote keeps
            // the string open and stays in the text. The quote also takes one of the 1023 places,
            // leaving 1022 for the value.
            if (c == '"' && s.token[s.token_len - 1] != '\\')
                return s.Finish(STRING_TOKEN, s.token + 1);
            if (!s.Append(c)) {
                s.stop = "a quoted value longer than 1022 characters";
                return -2;
            }
            break;
        case SKIPPING_LINE:
            if (c == '\n') {
                s.colnum = 0;
                ++s.linenum;
                s.mode = eWAITING_ALL;
                return '\n';
            }
            break;
        }
    }
}

} // namespace

int configlex()
{
    Scanner& s = scanner;
    // Taken before Scan, which raises linenum when it returns a newline: on a blank third line
    // linenum is 2 here and 3 afterwards.
    const int line = s.linenum + 1;
    const int token = Scan();
    if (s.line_start) {
        s.line = line;
        // Only a line that opens with a name has a key to report; the first token decides, and
        // later tokens of the line leave it alone.
        s.line_key = token == ID_TOKEN ? configlval.text : "";
    }
    s.line_start = token == '\n';
    // The stop reason stays set until the next Reset, so the second flag keeps further calls from
    // recording the same refusal again.
    if (s.stop && !s.stop_reported) {
        s.stop_reported = true;
        if (config_file)
            config_file->Refuse(s.line, s.line_key, std::string(s.stop) + "; the rest of the file is ignored");
    }
    return token;
}

void configerror(const char*)
{
    std::fprintf(stderr, "Syntax error encountered while parsing Config File at line %d, column %d.\n",
                 scanner.linenum + 1, scanner.colnum);
    // An input cut short has been reported as such.
    if (config_file && !scanner.stop)
        config_file->Refuse(scanner.line, scanner.line_key, "syntax error at column " + std::to_string(scanner.colnum),
                            true);
}

void ConfigReaderSetValue(const char* key, const char* value)
{
    // Values go straight into the target and are not rolled back: those set before a later error
    // stay, although the read then returns false.
    if (config_file)
        config_file->SetValue(key, value);
}

bool Config_Read_Stream(std::FILE* in, ConfigFileImpl* target)
{
    // Config_Start_Read already holds this mutex when it calls here, so Mutex has to be one that
    // the same thread can lock again.
    MutexLocker lock(protect_config_file());
    config_file = target;
    config_in = in;
    scanner.Reset();
    config_err = 0;
    configdebug = target && target->DebugMode() ? 1 : 0;
    int rc = configparse();
    configdebug = 0;
    config_in = nullptr;
    config_file = nullptr;
    return rc == 0 && config_err == 0;
}

bool Config_Start_Read(const char* path, ConfigFileImpl* target)
{
    MutexLocker lock(protect_config_file());
    int fd = -1, error = 0;
    struct stat st;
    switch (OpenRegularFile(path, &fd, &st, &error)) {
    case eOR_Regular:
        break;
    // A missing file fails without a refusal, unlike one that exists but cannot be used.
    case eOR_Missing:
        return false;
    case eOR_NotRegular:
        if (target)
            target->Refuse(0, "", "is not a regular file");
        return false;
    case eOR_Failed:
        if (target)
            target->Refuse(0, "", std::string("cannot be read: ") + std::strerror(error));
        return false;
    }
    // Once fdopen succeeds the stream owns fd and fclose closes it; when it fails, fd is still
    // ours to close.
    std::FILE* in = fdopen(fd, "r");
    if (!in) {
        ::close(fd);
        if (target)
            target->Refuse(0, "", "cannot be read");
        return false;
    }
    bool ok = Config_Read_Stream(in, target);
    std::fclose(in);
    return ok;
}
