#pragma once
// Reading docs/downloaded-data.md as the page's tables state it, without
// touching a file: the table rows with their references and values, the
// page's way of writing a value, and the code's initialisers of constants.
//
// The page's rules, as these functions read them:
// - A reference is a `file:symbol` (file a path below the repository, or a
//   name below the reader's folder), a bare `file` with a source extension,
//   or a constant without a file (`kName`, `Class::kName`; in a Python file
//   `NAME`), which belongs to the last file named for the same reader (in
//   its first column or its Constant column).
// - The Value column lists, separated by ";" or ", ", the value of every
//   constant the Constant column names for the first time for its reader, in
//   order; "N each" stands for as many constants as the other values leave;
//   an item that does not start with a value is a remark.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pagecheck {

// A value of the page or of an initialiser, exact.
using Value = __int128;

std::string toString(Value value);

// One `...` reference of a cell.
struct Reference {
    std::string file;   // as written, empty for a constant without a file
    std::string symbol; // as written (qualifiers included), empty for a bare file
};

// A cell's references in the order written: `file`, `file:symbol`, and
// identifiers (`name`, `Class::name`) with an empty file. Texts in
// backquotes that are none of these (with blanks, calls, wildcards) are not
// references.
std::vector<Reference> referencesIn(const std::string& cell);

// Whether a symbol (its last "::" segment) is written as a constant: kName,
// or NAME in a Python file.
bool isConstant(const std::string& symbol, const std::string& file);

// The last "::" segment of a symbol.
std::string lastSegment(const std::string& symbol);

// Paths written in backquotes in a reader's first column (no blank, no
// wildcard), in order.
std::vector<std::string> pathsIn(const std::string& cell);

// A table row of the page.
struct Row {
    int line = 0;             // 1-based line of the page
    std::string reader;       // the first column of the reader's first row
    std::string readerCell;   // this row's first column (empty: same reader)
    std::string bound;        // second column
    std::string constantCell; // the Constant column
    std::string valueCell;    // the Value column
    std::string otherCells;   // every other column, joined
};

// Every row of every table whose header names "Constant" and "Value".
std::vector<Row> tableRows(const std::string& page);

// One item of a Value cell.
struct ValueItem {
    std::string text;
    std::optional<Value> value; // empty for a remark
    bool each = false;          // "N each"
};

// The items of a Value cell.
std::vector<ValueItem> valueItems(const std::string& cell);

// A value as the page writes it: "4,096", "4 MiB", "2^20", "2 GiB - 1",
// "64 x 2^20", "4 Gi"; words after it are a remark about it ("8,192 a
// side"). Empty when the text does not start with a value.
std::optional<Value> pageValue(const std::string& text);

// Spreads items over `count` constants: the values in order, an "each"
// item as often as the others leave. Empty when they do not match.
std::optional<std::vector<Value>> spread(const std::vector<ValueItem>& items, size_t count);

// The initialisers of a constant in a source text: `[static] const[expr]
// T name = init;`, `T name{init};`, in Python `NAME = init`.
std::vector<std::string> initialisersOf(const std::string& source, const std::string& name, bool python);

// Evaluates an initialiser: integer and floating literals (digit
// separators, suffixes), + - * / % << >> | parentheses, unary minus,
// casts written T{x}, T(x) or static_cast<T>(x), and names that `lookup`
// resolves (other constants). An error names what could not be read.
struct Evaluation {
    std::optional<Value> value;
    std::string error;
};
using Lookup = std::function<std::optional<Value>(const std::string& name)>;
Evaluation evaluate(const std::string& initialiser, const Lookup& lookup = Lookup());

} // namespace pagecheck
