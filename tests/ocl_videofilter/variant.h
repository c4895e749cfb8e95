#pragma once
// Values and tokens of the scene-script language.
//
// A `Variant` owns at most one value of fourteen held types (int, float,
// bool, text, function, operator, array end, int/float/text vectors, and
// borrowed node, attribute, buffer and image pointers); copying clones the
// value, pointers are copied as pointers and never freed. The conversions
// give a neutral value (0, false, "") for a type they do not take.
//
// `tokenizeScript` cuts a source into tokens: double-quoted texts are single
// tokens kept as written (quotes included); elsewhere carriage returns are
// dropped, tabs and line feeds count as blanks and blanks separate tokens.
// A quote without its partner is ordinary text. It can stop early, so that a
// reader with a budget never holds more of a large source than it may read.
//
// Numbers are read and written locale-independently.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class Node;
class NodeAttribute;
namespace qx {
namespace cl {
class Buffer;
class Image2D;
} // namespace cl
} // namespace qx

// An error of a script command; a session prints its text and goes on.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list of unevaluated tokens with one read cursor.
class ScriptFunction {
public:
    ScriptFunction() = default;
    explicit ScriptFunction(std::vector<std::string> tokens) : tokens(std::move(tokens)) {}

    bool exhausted() const { return cursor >= tokens.size(); }
    // The token at the cursor, advancing it; ScriptError "end of source" past
    // the last token.
    const std::string& next();

    std::size_t cursor = 0;
    std::vector<std::string> tokens;
};

// The operators, in keyword order: "+", "-", "*", "/", "<", "<=", "==", ">", ">=".
struct ScriptOperation {
    enum Code { kAdd, kSubtract, kMultiply, kDivide, kLess, kLessEqual, kEqual, kGreater, kGreaterEqual };
    int code = kAdd;
};

// The value of the token "]": ends an array.
struct EndOfArray {};

// One address per held type: a held value's type is told by comparing
// addresses, which costs far less than a dynamic_cast (queues read the
// arguments of every launch this way).
template <typename T> const void* variantTypeKey()
{
    static char key; // not const: never merged with another type's
    return &key;
}

class VariantData {
public:
    explicit VariantData(const void* type) : type(type) {}
    virtual ~VariantData() = default;
    virtual VariantData* clone() const = 0;

    // variantTypeKey of the held type.
    const void* const type;
};

template <typename T> class VariantDataFactory : public VariantData {
public:
    explicit VariantDataFactory(T value) : VariantData(variantTypeKey<T>()), value(std::move(value)) {}
    VariantData* clone() const override { return new VariantDataFactory<T>(value); }

    T value;
};

class Variant {
public:
    Variant() = default;
    Variant(const Variant& other) : data_(other.data_ ? other.data_->clone() : nullptr) {}
    Variant(Variant&& other) noexcept = default;
    Variant& operator=(const Variant& other)
    {
        if (this != &other)
            data_.reset(other.data_ ? other.data_->clone() : nullptr);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept = default;

    template <typename T> static Variant of(T value)
    {
        Variant v;
        v.data_.reset(new VariantDataFactory<T>(std::move(value)));
        return v;
    }

    bool empty() const { return !data_; }
    void clear() { data_.reset(); }

    // The held value when it is of type T, else null.
    template <typename T> const T* get() const
    {
        if (!data_ || data_->type != variantTypeKey<T>())
            return nullptr;
        return &static_cast<const VariantDataFactory<T>*>(data_.get())->value;
    }
    template <typename T> bool holds() const { return get<T>() != nullptr; }

private:
    std::unique_ptr<VariantData> data_;
};

template <typename T> Variant makeVariant(T value)
{
    return Variant::of<T>(std::move(value));
}

int variantToInt(const Variant& value);
float variantToFloat(const Variant& value);
bool variantToBool(const Variant& value);
std::string variantToString(const Variant& value);
bool isStringVectorVariant(const Variant& value);

// A float truncated toward zero; NaN gives 0 and values beyond the int range
// give its nearest end.
int truncateToInt(float value);

// An object that a script session owns.
class SessionResource {
public:
    virtual ~SessionResource() = default;
};

template <typename T> class SessionResourceData : public SessionResource {
public:
    explicit SessionResourceData(T* object) : object_(object) {}

private:
    std::unique_ptr<T> object_;
};

// The pieces between delimiters, empty pieces included.
std::vector<std::string> splitString(const std::string& text, char delimiter);

// The tokens of source in order. Cutting stops after the token that takes
// their number past maxTokens or their characters past maxCharacters, so
// that token is the last one returned.
std::vector<std::string> tokenizeScript(const std::string& source, std::size_t maxTokens = SIZE_MAX,
                                        std::size_t maxCharacters = SIZE_MAX);

// A number token read from its start, locale-independently: an int when it
// holds no ".", else a float; no number at its start gives 0.
Variant readNumberToken(const std::string& token);
