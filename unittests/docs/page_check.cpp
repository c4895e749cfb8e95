/*
 * Reads constants and their stated values out of a page's bar-delimited tables, and works out
 * integer initialisers found in C++ or Python source. On the page side, tableRows yields cell
 * texts, which referencesIn, pathsIn and valueItems break down further; valueItems gets its
 * numbers from PageValueReader through pageValue, and spread fits them to a count. On the source
 * side, initialisersOf finds the initialiser texts and evaluate runs an Evaluator over one. The
 * page reader takes a leading number and tolerates prose after it, while the Evaluator must
 * consume its whole text or report an error. Both parsers keep their position per object, so one
 * object serves one reading.
 */
#include "page_check.h"

#include <cctype>
#include <cstdlib>
#include <regex>

namespace pagecheck {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Without this return, a blank text would pass npos to substr as its start, and substr would
    // throw.
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test has to come first: for a text shorter than the ending, the unsigned
    // subtraction would wrap.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isSourcePath(const std::string& path)
{
    for (const char* extension : {".h", ".hpp", ".cpp", ".py"})
        if (endsWith(path, extension))
            return true;
    return false;
}

// The texts between backquotes.
std::vector<std::string> quoted(const std::string& cell)
{
    std::vector<std::string> out;
    std::string::size_type open = cell.find('`');
    while (open != std::string::npos) {
        // An opening mark without a partner ends the scan, and what follows it is dropped.
        const std::string::size_type close = cell.find('`', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(cell.substr(open + 1, close - open - 1));
        // Resuming after the closing mark keeps the marks paired: "`a` and `b`" gives a and b,
        // without the " and " in between.
        open = cell.find('`', close + 1);
    }
    return out;
}

// Removes one outer bar at either end before splitting, so "| a | b |" gives "a" and "b" with no
// empty cells around them. Empty inner cells are kept, because callers find columns by position.
// The result holds at least one cell, even for a blank line.
std::vector<std::string> cellsOf(const std::string& line)
{
    std::string body = trimmed(line);
    if (!body.empty() && body.front() == '|')
        body.erase(0, 1);
    if (!body.empty() && body.back() == '|')
        body.pop_back();
    std::vector<std::string> cells;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type bar = body.find('|', start);
        cells.push_back(
            trimmed(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return cells;
}

// --- the page's values --------------------------------------------------

class PageValueReader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit PageValueReader(const std::string& text) : text_(text) {}

    // Sums and differences of terms, read from the left. The text must begin with a digit after
    // optional blanks, so words before a number mean no value. Reading stops without error at the
    // first thing that doesn't continue the sum: "2^20 - 1 bytes" gives 1048575.
    std::optional<Value> read()
    {
        skipBlanks();
        if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_])))
            return std::nullopt;
        std::optional<Value> value = term();
        if (!value)
            return std::nullopt;
        while (true) {
            // The position to return to when a "+" or "-" turns out not to lead to a number, as
            // with the dash in "12 - see below", which reads as 12.
            const std::size_t mark = at_;
            skipBlanks();
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                const char op = text_[at_++];
                skipBlanks();
                const std::optional<Value> next = startsNumber() ? term() : std::nullopt;
                if (next) {
                    *value = op == '+' ? *value + *next : *value - *next;
                    continue;
                }
            }
            at_ = mark;
            return value;
        }
    }

private:
    void skipBlanks()
    {
        while (at_ < text_.size() && text_[at_] == ' ')
            ++at_;
    }
    bool startsNumber() const
    {
        return at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]));
    }
    // The word must not run on into a letter or digit. That way "Ki" doesn't match at the start of
    // "KiB", and "x" doesn't match at the start of "xyz".
    bool wordAt(const std::string& word) const
    {
        if (text_.compare(at_, word.size(), word) != 0)
            return false;
        const std::size_t after = at_ + word.size();
        return after >= text_.size() || !std::isalnum(static_cast<unsigned char>(text_[after]));
    }

    // Three digits at `i` and no fourth.
    bool groupAt(std::size_t i) const
    {
        // Checks the bound itself, so groupAt may look past the end of the text.
        auto digit = [this](std::size_t j) {
            return j < text_.size() && std::isdigit(static_cast<unsigned char>(text_[j]));
        };
        return digit(i) && digit(i + 1) && digit(i + 2) && !digit(i + 3);
    }

    // Digits with "," before each group of three.
    std::optional<Value> number()
    {
        if (!startsNumber())
            return std::nullopt;
        Value value = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                // For "12,345" the value goes 1, 12, then the comma is stepped over because 345 is
                // a full group, then 123, 1234, 12345. In "10, 20" or "1,0000" the comma is not
                // followed by exactly three digits and ends the number.
                value = value * 10 + (c - '0');
                ++at_;
            } else if (c == ',' && groupAt(at_ + 1)) {
                ++at_;
            } else {
                break;
            }
        }
        // A fraction is no bound's value.
        if (at_ + 1 < text_.size() && text_[at_] == '.' &&
            std::isdigit(static_cast<unsigned char>(text_[at_ + 1])))
            return std::nullopt;
        return value;
    }

    // A number, an optional "^" power, then an optional unit. The unit scales the raised value:
    // "2^3 KiB" is 8 << 10, which is 8192.
    std::optional<Value> factor()
    {
        std::optional<Value> value = number();
        if (!value)
            return std::nullopt;
        if (at_ < text_.size() && text_[at_] == '^') {
            ++at_;
            const std::optional<Value> power = number();
            // A missing power or one above 120 makes the factor unreadable; the limit also bounds
            // the loop below.
            if (!power || *power > 120)
                return std::nullopt;
            Value raised = 1;
            for (Value i = 0; i < *power; ++i)
                raised *= *value;
            value = raised;
        }
        // Blanks before a unit belong to the factor only if a unit follows, so the position is
        // restored otherwise.
        const std::size_t mark = at_;
        skipBlanks();
        static const std::pair<const char*, int> units[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30},
                                                            {"Ki", 10},  {"Mi", 20},  {"Gi", 30}};
        for (const auto& [unit, shift] : units)
            if (wordAt(unit)) {
                at_ += std::string(unit).size();
                return *value << shift;
            }
        at_ = mark;
        return value;
    }

    // A product of factors, tied more closely than the sums in read. "4 x 2 KiB" is 4 times 2048,
    // which is 8192. When no factor can be read after the sign, the position goes back to before
    // it and the product so far stands.
    std::optional<Value> term()
    {
        std::optional<Value> value = factor();
        while (value) {
            const std::size_t mark = at_;
            skipBlanks();
            // Both signs are one character long, which the single step below relies on.
            if (at_ < text_.size() && (wordAt("x") || text_[at_] == '*')) {
                ++at_;
                skipBlanks();
                const std::optional<Value> next = factor();
                if (next) {
                    *value *= *next;
                    continue;
                }
            }
            at_ = mark;
            break;
        }
        return value;
    }

    const std::string& text_;
    // Stays at or below the text's size; wordAt depends on this, as compare throws for a start
    // beyond the end.
    std::size_t at_ = 0;
};

// --- the code's initialisers ----------------------------------------------

class Evaluator {
public:
    // Copies the text but holds the lookup by reference, so the lookup must outlive this object.
    Evaluator(const std::string& text, const Lookup& lookup) : text_(text), lookup_(lookup) {}

    // Parses by recursive descent, with one method for each level of C++ precedence: orExpression
    // calls shiftExpression, then additive, multiplicative, unary and primary. The result carries
    // either a value or an error, decided by error_ alone.
    Evaluation run()
    {
        Evaluation result;
        std::optional<Value> value = orExpression();
        skipBlanks();
        // Leftover text is an error, so "4 & 1" is rejected rather than read as 4.
        if (error_.empty() && at_ < text_.size())
            fail("unexpected text at \"" + text_.substr(at_) + "\"");
        if (!error_.empty()) {
            result.error = "cannot evaluate `" + text_ + "`: " + error_;
            return result;
        }
        result.value = value;
        return result;
    }

private:
    void fail(const std::string& why)
    {
        // The first reason is kept. As the calls unwind, an enclosing bracket may also report a
        // missing close, which would hide the real cause.
        if (error_.empty())
            error_ = why;
    }
    void skipBlanks()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Skips blanks even when the operator isn't there; on a match it also moves past it.
    bool take(const std::string& op)
    {
        skipBlanks();
        if (text_.compare(at_, op.size(), op) != 0)
            return false;
        at_ += op.size();
        return true;
    }
    bool peek(const std::string& op)
    {
        skipBlanks();
        return text_.compare(at_, op.size(), op) == 0;
    }

    std::optional<Value> orExpression()
    {
        std::optional<Value> value = shiftExpression();
        // A logical "||" is not an operator here. The loop leaves it in place, and the caller then
        // reports an error.
        while (error_.empty() && peek("|") && !peek("||")) {
            take("|");
            const std::optional<Value> next = shiftExpression();
            if (value && next)
                *value |= *next;
        }
        return value;
    }

    // Additive expressions bind tighter, as in C++: "1 << 4 + 1" is 1 << 5, or 32. Repeated shifts
    // group from the left.
    std::optional<Value> shiftExpression()
    {
        std::optional<Value> value = additive();
        while (error_.empty() && (peek("<<") || peek(">>"))) {
            // The loop condition has seen one of the two operators, so failing to take "<<" means
            // ">>" is next.
            const bool left = take("<<");
            if (!left)
                take(">>");
            const std::optional<Value> next = additive();
            if (!value || !next)
                return std::nullopt;
            // Checked before the conversion to int and the shift itself, since a negative or too
            // large shift count is undefined in C++.
            if (*next < 0 || *next > 120) {
                fail("shift out of range");
                return std::nullopt;
            }
            value = left ? *value << int(*next) : *value >> int(*next);
        }
        return value;
    }

    std::optional<Value> additive()
    {
        std::optional<Value> value = multiplicative();
        while (error_.empty() && (peek("+") || peek("-"))) {
            const bool plus = take("+");
            if (!plus)
                take("-");
            const std::optional<Value> next = multiplicative();
            if (!value || !next)
                return std::nullopt;
            value = plus ? *value + *next : *value - *next;
        }
        return value;
    }

    std::optional<Value> multiplicative()
    {
        std::optional<Value> value = unary();
        while (error_.empty() && (peek("*") || peek("/") || peek("%"))) {
            // peek has already skipped the blanks, so at_ stands on the operator itself.
            const char op = text_[at_++];
            const std::optional<Value> next = unary();
            if (!value || !next)
                return std::nullopt;
            // Covers both "/" and "%", which would otherwise divide by zero in this program.
            if (op != '*' && *next == 0) {
                fail("division by zero");
                return std::nullopt;
            }
            value = op == '*' ? *value * *next : op == '/' ? *value / *next : *value % *next;
        }
        return value;
    }

    // Calls itself after a sign, so "-+3" and "- -3" work. The sign binds before a product: "-2 *
    // 3" is (-2) * 3.
    std::optional<Value> unary()
    {
        if (take("-")) {
            const std::optional<Value> value = unary();
            return value ? std::optional<Value>(-*value) : std::nullopt;
        }
        if (take("+"))
            return unary();
        return primary();
    }

    // Reads a full expression between two brackets, starting again from the lowest precedence.
    // With the closing bracket missing, a value may still come back, but error_ is set and run
    // discards it.
    std::optional<Value> inside(const char* open, const char* close)
    {
        if (!take(open)) {
            fail(std::string("expected ") + open);
            return std::nullopt;
        }
        const std::optional<Value> value = orExpression();
        if (!take(close))
            fail(std::string("expected ") + close);
        return value;
    }

    // Chooses by the first character. Each path that gives no value also records an error, which
    // lets the callers above simply pass nullopt on.
    std::optional<Value> primary()
    {
        skipBlanks();
        if (at_ >= text_.size()) {
            fail("the expression ends early");
            return std::nullopt;
        }
        const char c = text_[at_];
        if (c == '(')
            return inside("(", ")");
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return literal();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
            return name();
        fail(std::string("unexpected '") + c + "'");
        return std::nullopt;
    }

    // Collects the whole token first, without its ' separators, then reads it as floating or
    // integer: 1'000'000 becomes 1000000.
    std::optional<Value> literal()
    {
        std::string token;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            // A sign belongs to the token only after a decimal exponent, as in 1e+6. In 0x1E+3 the
            // E is a hex digit, so the token ends there and the sum is 30 + 3.
            const bool sign = (c == '+' || c == '-') && !token.empty() &&
                              (token.back() == 'e' || token.back() == 'E') && token.rfind("0x", 0) != 0;
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '\'' || sign))
                break;
            if (c != '\'')
                token.push_back(c);
            ++at_;
        }
        const bool hex = token.rfind("0x", 0) == 0 || token.rfind("0X", 0) == 0;
        // Hex is excluded because E is one of its digits.
        const bool floating = !hex && token.find_first_of(".eE") != std::string::npos;
        if (floating) {
            char* end = nullptr;
            const long double number = std::strtold(token.c_str(), &end);
            const std::string suffix = end;
            if (!(suffix.empty() || suffix == "f" || suffix == "F" || suffix == "l" || suffix == "L")) {
                fail("literal " + token);
                return std::nullopt;
            }
            const Value whole = static_cast<Value>(number);
            // A floating literal counts if it is whole: 1.5e3 gives 1500, while 0.5 is cut to 0,
            // differs from the original and fails.
            if (static_cast<long double>(whole) != number) {
                fail("not a whole number: " + token);
                return std::nullopt;
            }
            return whole;
        }
        std::string digits = hex ? token.substr(2) : token;
        // None of the suffix letters is a hex digit, so stripping them can't shorten a hex number.
        // 0x10uL leaves "10", which is 16.
        while (!digits.empty() && std::string("uUlLzZ").find(digits.back()) != std::string::npos)
            digits.pop_back();
        if (digits.empty()) {
            fail("literal " + token);
            return std::nullopt;
        }
        Value value = 0;
        for (char d : digits) {
            int digit = -1;
            if (std::isdigit(static_cast<unsigned char>(d)))
                digit = d - '0';
            else if (hex && std::isxdigit(static_cast<unsigned char>(d)))
                digit = std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
            // Catches letters that are not digits in the base, such as the f in 10f.
            if (digit < 0) {
                fail("literal " + token);
                return std::nullopt;
            }
            value = value * (hex ? 16 : 10) + digit;
        }
        return value;
    }

    // Matches the whole name. It lets name tell a conversion such as size_t(4) from a function
    // call, which can't be evaluated.
    static bool isTypeName(const std::string& name)
    {
        static const std::regex type(
            "(std::)?(u?int(8|16|32|64)_t|u?intptr_t|size_t|ptrdiff_t)|q(u)?int(8|16|32|64)|"
            "unsigned|int|long|short|double|float|png_uint_32|png_alloc_size_t|png_size_t|uInt|uLong");
        return std::regex_match(name, type);
    }

    // Reads an identifier with its "::" parts, then decides between a cast, a conversion and a
    // named constant by what follows.
    std::optional<Value> name()
    {
        std::string id;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                id.push_back(c);
                ++at_;
            } else if (c == ':' && at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
                id += "::";
                at_ += 2;
            } else {
                break;
            }
        }
        if (id == "static_cast") {
            // Searched from just after the keyword. The type between the angle brackets is skipped
            // unread, so the cast yields its inner value unchanged.
            const std::size_t close = text_.find('>', at_);
            if (!take("<") || close == std::string::npos) {
                fail("static_cast without a type");
                return std::nullopt;
            }
            at_ = close + 1;
            return inside("(", ")");
        }
        // T{x}: a conversion.
        if (peek("{"))
            return inside("{", "}");
        // Parentheses need a known type name, since they could equally be a call; braces were
        // accepted above for whatever name precedes them.
        if (peek("(")) {
            if (isTypeName(id))
                return inside("(", ")");
            fail("a call of " + id);
            return std::nullopt;
        }
        if (peek("<")) {
            fail("a template " + id);
            return std::nullopt;
        }
        // The lookup gets the bare name: Limits::kMax is asked for as kMax. An empty lookup counts
        // as knowing no names.
        const std::optional<Value> value = lookup_ ? lookup_(lastSegment(id)) : std::nullopt;
        if (!value)
            fail("unknown name " + id);
        return value;
    }

    const std::string text_;
    const Lookup& lookup_;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace

// Builds the digits from the last to the first. Zero is handled apart, because the loop would
// produce no digits for it.
std::string toString(Value value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    std::string text;
    while (value != 0) {
        const int digit = int(value % 10);
        // The remainder of a negative value is negative in C++, so the digit's sign is flipped
        // rather than the value's: -45 gives 5, then 4. Negating the whole value first would
        // overflow for the lowest one.
        text.insert(text.begin(), char('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    return negative ? "-" + text : text;
}

std::string lastSegment(const std::string& symbol)
{
    const std::string::size_type colons = symbol.rfind("::");
    return colons == std::string::npos ? symbol : symbol.substr(colons + 2);
}

// Judges by naming style, using the last segment of the symbol. A path ending in ".py" needs
// capitals such as MAX_SIZE, at least two characters long and not ending in an underscore. Other
// paths, the empty one included, need a k followed by a capital, such as kMaxSize.
bool isConstant(const std::string& symbol, const std::string& file)
{
    static const std::regex cpp("k[A-Z][A-Za-z0-9_]*");
    static const std::regex python("[A-Z][A-Z0-9_]*[A-Z0-9]");
    return std::regex_match(lastSegment(symbol), endsWith(file, ".py") ? python : cpp);
}

// Takes the backquoted texts of a cell that are wholly a source path, a path with a symbol, or a
// bare identifier, and drops the rest. `src/a.h:Foo::kMax` gives the file src/a.h and the symbol
// Foo::kMax. A lone path leaves the symbol empty, and a lone identifier leaves the file empty.
std::vector<Reference> referencesIn(const std::string& cell)
{
    static const std::regex withFile("([A-Za-z0-9_./-]+\\.(?:h|hpp|cpp|py))(?::([A-Za-z_][A-Za-z0-9_:]*))?");
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*");
    std::vector<Reference> out;
    for (const std::string& text : quoted(cell)) {
        std::smatch match;
        // Tried first, as it is the form that fills in the file; the path part can't contain a
        // colon, so the first colon ends it.
        if (std::regex_match(text, match, withFile))
            out.push_back({match[1].str(), match[2].str()});
        else if (std::regex_match(text, identifier))
            out.push_back({std::string(), text});
    }
    return out;
}

// Excludes texts with a blank, "*" or ":", which leaves out patterns and path-with-symbol
// references. What remains needs a slash or a source extension.
std::vector<std::string> pathsIn(const std::string& cell)
{
    std::vector<std::string> out;
    for (const std::string& text : quoted(cell))
        if (!text.empty() && text.find_first_of(" *:") == std::string::npos &&
            (text.find('/') != std::string::npos || isSourcePath(text)))
            out.push_back(text);
    return out;
}

// Returns the body rows of tables whose header has both a "Constant" and a "Value" cell, spelled
// exactly so. The first cell is taken as the reader and the second as the bound, whatever their
// headings are.
std::vector<Row> tableRows(const std::string& page)
{
    std::vector<Row> rows;
    int constantColumn = -1;
    int valueColumn = -1;
    bool header = false;
    std::string reader;
    int number = 0;
    std::string::size_type start = 0;
    // The test allows start to equal the size, so an empty last line is visited too; the next
    // start is then past the size and ends the loop.
    while (start <= page.size()) {
        std::string::size_type end = page.find('\n', start);
        if (end == std::string::npos)
            end = page.size();
        const std::string line = page.substr(start, end - start);
        start = end + 1;
        // Counted before the skips below, so row.line is the line's position in the page, starting
        // from 1.
        ++number;
        // A line that doesn't start with a bar ends the table, and the next line with a bar is a
        // new header.
        if (trimmed(line).rfind('|', 0) != 0) {
            constantColumn = valueColumn = -1;
            header = false;
            continue;
        }
        const std::vector<std::string> cells = cellsOf(line);
        if (!header) {
            header = true;
            constantColumn = valueColumn = -1;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == "Constant")
                    constantColumn = int(i);
                if (cells[i] == "Value")
                    valueColumn = int(i);
            }
            // A reader must not carry over from one table into the next.
            reader.clear();
            continue;
        }
        // Skips tables without the two columns, and the dashed line under the header.
        if (constantColumn < 0 || valueColumn < 0 || line.find("---") != std::string::npos)
            continue;
        Row row;
        row.line = number;
        row.readerCell = cells.empty() ? std::string() : cells[0];
        // An empty first cell inherits the reader from the row above. readerCell keeps the cell as
        // written, so the two cases can be told apart.
        if (!row.readerCell.empty())
            reader = row.readerCell;
        row.reader = reader;
        row.bound = cells.size() > 1 ? cells[1] : std::string();
        // Starts at 2 because the first two cells are already used. Cells outside the two named
        // columns are joined, with a blank after each.
        for (std::size_t i = 2; i < cells.size(); ++i) {
            if (int(i) == constantColumn)
                row.constantCell = cells[i];
            else if (int(i) == valueColumn)
                row.valueCell = cells[i];
            else
                row.otherCells += cells[i] + " ";
        }
        rows.push_back(row);
    }
    return rows;
}

std::optional<Value> pageValue(const std::string& text)
{
    return PageValueReader(text).read();
}

// Splits a cell into items and reads a leading value from each. Items without a number are kept
// with no value; empty ones are dropped. "1,024, 4 KiB each; none" gives 1024, 4096 marked as
// each, and "none" without a value.
std::vector<ValueItem> valueItems(const std::string& cell)
{
    std::vector<ValueItem> items;
    std::string::size_type start = 0;
    while (start <= cell.size()) {
        // A ";" ends an item, and so does ", " (a "," before digits groups them).
        std::string::size_type end = start;
        while (end < cell.size() && cell[end] != ';' &&
               !(cell[end] == ',' && end + 1 < cell.size() && cell[end + 1] == ' '))
            ++end;
        const std::string text = trimmed(cell.substr(start, end - start));
        // Steps over both characters of ", " but over one for ";". At the end of the cell it moves
        // start past the size, which stops the loop.
        start = end + (end < cell.size() && cell[end] == ',' ? 2 : 1);
        if (text.empty())
            continue;
        ValueItem item;
        item.text = text;
        item.value = pageValue(text);
        static const std::regex each("(^|.* )each( .*|$)");
        // The word must stand between blanks or at an end of the item, and it counts only beside a
        // value.
        item.each = item.value && std::regex_match(text, each);
        items.push_back(item);
    }
    return items;
}

// Fits the readable values to count places, in order. If the numbers agree, they map one to one
// and the each marks don't matter. Otherwise one item marked as each is repeated to fill the gap.
std::optional<std::vector<Value>> spread(const std::vector<ValueItem>& items, std::size_t count)
{
    std::vector<const ValueItem*> values;
    int eaches = 0;
    for (const ValueItem& item : items)
        if (item.value) {
            values.push_back(&item);
            eaches += item.each ? 1 : 0;
        }
    std::vector<Value> out;
    if (values.size() == count) {
        for (const ValueItem* item : values)
            out.push_back(*item->value);
        return out;
    }
    // With no each item, or several, there is no single way to fill the places; surplus values
    // can't be fitted either.
    if (eaches != 1 || values.size() > count)
        return std::nullopt;
    // For the values 10 and "5 each" and a count of 4, the second is repeated 4 - 2 + 1 = 3 times,
    // giving 10, 5, 5, 5.
    for (const ValueItem* item : values)
        for (std::size_t i = 0; i < (item->each ? count - values.size() + 1 : 1); ++i)
            out.push_back(*item->value);
    return out;
}

// Returns the initialiser text of each matching definition in source order, so a name defined
// twice gives two entries and an unknown one gives none.
std::vector<std::string> initialisersOf(const std::string& source, const std::string& name, bool python)
{
    std::vector<std::string> out;
    if (python) {
        std::string::size_type start = 0;
        while (start < source.size()) {
            std::string::size_type end = source.find('\n', start);
            if (end == std::string::npos)
                end = source.size();
            const std::string line = source.substr(start, end - start);
            start = end + 1;
            // The name must start the line, so indented assignments don't match. A type annotation
            // is allowed, and "==" is refused: "MAX: int = 5" gives 5.
            static const std::regex assignment("([A-Za-z_][A-Za-z0-9_]*)\\s*(?::[^=]*)?=([^=].*)");
            std::smatch match;
            if (std::regex_match(line, match, assignment) && match[1] == name) {
                std::string value = match[2].str();
                const std::string::size_type comment = value.find('#');
                out.push_back(trimmed(comment == std::string::npos ? value : value.substr(0, comment)));
            }
        }
        return out;
    }
    // The name goes into the pattern unescaped, so it must be a plain identifier. The text between
    // const and the name may not contain ";", braces or parentheses, which keeps a match from
    // running into another statement or a parameter list. The initialiser may span lines.
    const std::regex declaration("\\bconst(?:expr)?\\b[^;{}()]*?\\b" + name +
                                 "\\s*(?:=(?!=)\\s*([^;]+?)|\\{([^{};]*)\\})\\s*;");
    // One of the two groups takes part in a match: the first for "kMax = 1 << 4;", the second for
    // "kMax{16};". Empty braces give an empty entry, which evaluate reports as an expression that
    // ends early.
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
         it != std::sregex_iterator(); ++it)
        out.push_back(trimmed((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
    return out;
}

// Uses a new Evaluator per call, so position and error start fresh.
Evaluation evaluate(const std::string& initialiser, const Lookup& lookup)
{
    return Evaluator(initialiser, lookup).run();
}

} // namespace pagecheck
