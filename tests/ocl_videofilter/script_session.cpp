/*
 * Evaluates scene scripts straight from a stream of tokens, without building a syntax tree. A run
 * pushes the whole source as a function on the call stack and reads values until the stack is
 * empty; a value that starts with a command keyword makes that command read its own arguments from
 * the same stream. Calling a function only pushes it, so its tokens come next, ahead of the
 * caller's remaining ones. Blocks and created objects belong to the session and outlive the run,
 * while variables and the stack hold plain pointers to functions.
 */
#include "script_session.h"

#include "node.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>

namespace {

// The order carries meaning: readValue turns index 0 and 1 into booleans and index i from 2 on
// into operation code i - 2, so "<" at index 6 becomes code 4. A moved entry would change the
// operation it stands for.
const char* const kKeywords[] = {"false", "true", "+", "-", "*", "/", "<", "<=", "==", ">", ">="};

void printParseError(const std::string& text)
{
    std::fwrite("parse error ", 1, 12, stdout);
    // Written by length, so a zero byte in the text does not cut the line short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// What copying a variable's value costs in characters.
std::size_t valueCharacters(const Variant& value)
{
    if (const auto* s = value.get<std::string>())
        return s->size();
    if (const auto* v = value.get<std::vector<int>>())
        return v->size() * sizeof(int);
    if (const auto* v = value.get<std::vector<float>>())
        return v->size() * sizeof(float);
    // The extra 1 makes a list of empty strings cost something too: "ab" and "" cost 3 + 1 = 4.
    if (const auto* v = value.get<std::vector<std::string>>()) {
        std::size_t total = 0;
        for (const std::string& s : *v)
            total += s.size() + 1;
        return total;
    }
    // Values of other types add nothing; the token that names the variable has been charged
    // already.
    return 0;
}

// Counts the readArgument calls in progress. The destructor lowers the level on exceptions too, so
// a failed value does not use up depth for the next one.
class NestingGuard {
public:
    explicit NestingGuard(int& level) : level_(level)
    {
        if (level_ >= ScriptSession::kMaxNesting)
            throw ScriptError("values nest deeper than " + std::to_string(ScriptSession::kMaxNesting) +
                              " levels");
        ++level_;
    }
    ~NestingGuard() { --level_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& level_;
};

} // namespace

CommandRegistry::CommandRegistry()
{
    add(new CallFunctionCommand);
    add(new IfCommand);
    add(new CompareCommand);
}

void CommandRegistry::add(Command* command)
{
    std::unique_ptr<Command> owned(command);
    // Copied out before the move, because the arguments of emplace are evaluated in no fixed
    // order.
    const std::string keyword = owned->name();
    commands_.emplace(keyword, std::move(owned));
}

Command* CommandRegistry::find(const std::string& keyword) const
{
    const auto it = commands_.find(keyword);
    return it == commands_.end() ? nullptr : it->second.get();
}

ScriptSession::ScriptSession(CommandRegistry* registry) : registry_(registry) {}

ScriptSession::~ScriptSession()
{
    // Left to the members' own destruction, resources_ would go first, being declared after
    // variables_. Emptying the values here lets them go while the objects they may point to still
    // exist.
    for (auto& entry : variables_)
        entry.second.clear();
    // The loop fixes the order of deletion, which the vector's destructor does not promise.
    for (auto& resource : resources_)
        resource.reset();
}

Variant& ScriptSession::variable(const std::string& name)
{
    // A map does not move its elements, so the returned slot stays valid while other names are
    // added.
    return variables_[name];
}

Variant* ScriptSession::readVariableRef()
{
    // The token is consumed even when it is not a variable and null is returned.
    const std::string token = nextToken();
    if (token.empty() || token[0] != '$')
        return nullptr;
    return &variable(token.substr(1));
}

ScriptFunction* ScriptSession::addFunction(ScriptFunction* function)
{
    resources_.emplace_back(new SessionResourceData<ScriptFunction>(function));
    return function;
}

Node* ScriptSession::addNode(Node* node)
{
    resources_.emplace_back(new SessionResourceData<Node>(node));
    nodeCount_ += node != nullptr;
    return node;
}

NodeAttribute* ScriptSession::addAttribute(NodeAttribute* attribute)
{
    resources_.emplace_back(new SessionResourceData<NodeAttribute>(attribute));
    return attribute;
}

void ScriptSession::charge(std::size_t tokens, std::size_t characters)
{
    tokensRead_ += tokens;
    charactersRead_ += characters;
    // Reading exactly the budget is allowed. Once passed, exhausted_ stays set until the next run,
    // so each further charge throws again even if a command swallowed the first exception.
    if (tokensRead_ > budget_.tokens || charactersRead_ > budget_.characters)
        exhausted_ = true;
    if (exhausted_)
        throw BudgetExhausted();
}

std::string ScriptSession::nextToken()
{
    while (!callStack_.empty()) {
        ScriptFunction* function = callStack_.back();
        if (!function->exhausted()) {
            const std::string& token = function->next();
            // Charged on every read, so a function called twice costs its tokens twice.
            charge(1, token.size());
            return token;
        }
        // Rewound so that the function can be called again. If it also stands lower on the stack,
        // that entry shares the cursor and reads from the first token again.
        function->cursor = 0;
        callStack_.pop_back();
    }
    throw EmptyFunctionStackException();
}

void ScriptSession::clearCallStack()
{
    // Functions kept in variables can be called in a later run, which must find them at their
    // first token.
    for (ScriptFunction* function : callStack_)
        function->cursor = 0;
    callStack_.clear();
}

Variant& ScriptSession::readArgument(Variant& result)
{
    // Taken before the token is read: at the nesting limit the token stays in the stream, and run
    // evaluates it next as a value of its own.
    NestingGuard guard(nesting_);
    const std::string token = nextToken();
    readValue(result, token);
    return result;
}

void ScriptSession::readValue(Variant& result, const std::string& token)
{
    if (!token.empty() && token[0] == '#') {
        const std::string keyword = token.substr(1);
        Command* command = registry_->find(keyword);
        if (!command)
            throw ScriptError("invalid command: " + keyword);
        result.clear();
        command->execute(result, *this);
        return;
    }
    if (!token.empty() && token.front() == '"' && token.back() == '"') {
        result =
            makeVariant<std::string>(token.size() < 2 ? std::string() : token.substr(1, token.size() - 2));
        return;
    }
    if (!token.empty() && token[0] == '$') {
        const Variant& value = variable(token.substr(1));
        // Charged before the copy, so a script that keeps doubling its data through variables is
        // stopped before the copy is made.
        charge(0, valueCharacters(value));
        result = value;
        return;
    }
    if (token == "{") {
        readBlock(result);
        return;
    }
    // Only readArray looks for this marker; elsewhere a "]" is an ordinary value.
    if (token == "]") {
        result = makeVariant<EndOfArray>(EndOfArray());
        return;
    }
    if (token == "[") {
        readArray(result);
        return;
    }
    for (int i = 0; i < 11; ++i) {
        if (token != kKeywords[i])
            continue;
        if (i < 2)
            result = makeVariant<bool>(i == 1);
        else
            result = makeVariant<ScriptOperation>(ScriptOperation{i - 2});
        return;
    }
    result = readNumberToken(token);
}

void ScriptSession::readBlock(Variant& result)
{
    // The session owns the function before any token is read, so an exception inside the block
    // leaks nothing.
    ScriptFunction* function = addFunction(new ScriptFunction);
    result = makeVariant<ScriptFunction*>(function);
    int depth = 0;
    for (;;) {
        std::string token = nextToken();
        if (token == "{") {
            ++depth;
        } else if (token == "}") {
            // Inner braces are kept as tokens, to be read as blocks when this function runs. For {
            // a { b } } depth goes 0, 1, 0, -1 and the tokens are a { b }. Nothing is evaluated
            // here, and nested braces use no nesting levels.
            if (--depth < 0)
                return;
        }
        function->tokens.push_back(std::move(token));
    }
}

void ScriptSession::readArray(Variant& result)
{
    // This stays the result for an empty array, and for one whose first element is not an int,
    // float or string; such elements are read and dropped.
    result = makeVariant<bool>(false);
    Variant element;
    readArgument(element);
    if (element.holds<EndOfArray>())
        return;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;
    enum { kNone, kInts, kFloats, kStrings } kind = kNone;
    // The first element fixes the type of the whole array, and later ones are converted to it.
    if (element.holds<int>())
        kind = kInts;
    else if (element.holds<float>())
        kind = kFloats;
    else if (element.holds<std::string>())
        kind = kStrings;
    while (!element.holds<EndOfArray>()) {
        if (kind == kInts)
            ints.push_back(variantToInt(element));
        else if (kind == kFloats)
            floats.push_back(variantToFloat(element));
        else if (kind == kStrings)
            strings.push_back(variantToString(element));
        readArgument(element);
    }
    if (kind == kInts)
        result = makeVariant(std::move(ints));
    else if (kind == kFloats)
        result = makeVariant(std::move(floats));
    else if (kind == kStrings)
        result = makeVariant(std::move(strings));
}

std::vector<Variant> ScriptSession::run(const std::string& source)
{
    std::vector<Variant> values;
    // Tokens past the budget are never read: the source is cut no further
    // than the first of them.
    ScriptFunction topLevel(tokenizeScript(source, budget_.tokens, budget_.characters));
    tokensRead_ = 0;
    charactersRead_ = 0;
    exhausted_ = false;
    refusal_.clear();
    nesting_ = 0;
    pushFunction(&topLevel);
    // Running until the stack is empty also means that no pointer to the local topLevel is left
    // behind.
    while (!callStack_.empty()) {
        try {
            Variant value;
            readArgument(value);
            values.push_back(value);
        } catch (const BudgetExhausted&) {
            printParseError("the script ran past its budget of " + std::to_string(budget_.tokens) +
                            " tokens or " + std::to_string(budget_.characters) + " characters");
            // An empty stack ends the loop; values read so far are still returned.
            clearCallStack();
        } catch (const SceneRefusal& e) {
            printParseError(e.what());
            refusal_ = e.what();
            clearCallStack();
        } catch (const ScriptError& e) {
            // The stack is kept, so reading resumes after the last token consumed: in "#foo 1"
            // with no command foo, the 1 becomes the next value.
            printParseError(e.what());
        } catch (const EmptyFunctionStackException&) {
        } catch (const std::exception& e) {
            printParseError(e.what());
        } catch (...) {
            printParseError(std::string());
        }
    }
    return values;
}

namespace {

// The comparison operators, for ints and floats alike.
template <typename T> Variant compareValues(int operation, T left, T right)
{
    switch (operation) {
    case ScriptOperation::kLess:
        return makeVariant<bool>(left < right);
    case ScriptOperation::kLessEqual:
        return makeVariant<bool>(left <= right);
    case ScriptOperation::kEqual:
        return makeVariant<bool>(left == right);
    case ScriptOperation::kGreater:
        return makeVariant<bool>(left > right);
    case ScriptOperation::kGreaterEqual:
        return makeVariant<bool>(left >= right);
    }
    throw ScriptError("unknown operator code " + std::to_string(operation));
}

} // namespace

Variant compareInts(int operation, int left, int right)
{
    // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 gives
    // -2147483648.
    const auto l = static_cast<std::uint32_t>(left);
    const auto r = static_cast<std::uint32_t>(right);
    switch (operation) {
    case ScriptOperation::kAdd:
        return makeVariant<int>(static_cast<int>(l + r));
    case ScriptOperation::kSubtract:
        return makeVariant<int>(static_cast<int>(l - r));
    case ScriptOperation::kMultiply:
        return makeVariant<int>(static_cast<int>(l * r));
    case ScriptOperation::kDivide:
        if (right == 0)
            throw ScriptError("integer division by zero");
        // The quotient 2147483648 does not fit in an int.
        if (left == std::numeric_limits<int>::min() && right == -1)
            throw ScriptError("integer division overflows");
        return makeVariant<int>(left / right);
    }
    return compareValues(operation, left, right);
}

Variant compareFloats(int operation, float left, float right)
{
    switch (operation) {
    case ScriptOperation::kAdd:
        return makeVariant<float>(left + right);
    case ScriptOperation::kSubtract:
        return makeVariant<float>(left - right);
    case ScriptOperation::kMultiply:
        return makeVariant<float>(left * right);
    case ScriptOperation::kDivide:
        return makeVariant<float>(left / right);
    }
    return compareValues(operation, left, right);
}

Variant& CallFunctionCommand::execute(Variant& result, ScriptSession& session)
{
    session.readArgument(result);
    const auto* function = result.get<ScriptFunction*>();
    if (!function)
        throw ScriptError("call 1th parameter type must be ScriptFunction*");
    // Nothing has run yet when this returns; the value of the call is the function itself, not
    // what its body yields.
    session.pushFunction(*function);
    return result;
}

Variant& IfCommand::execute(Variant& result, ScriptSession& session)
{
    Variant condition, then, otherwise;
    // All three are read before any type check, so a wrong type does not leave the rest of the
    // command in the stream. Reading a block only stores it, so the branch not chosen never runs.
    session.readArgument(condition);
    session.readArgument(then);
    session.readArgument(otherwise);
    if (!condition.holds<bool>())
        throw ScriptError("call 1th parameter type must be boolean");
    if (!then.holds<ScriptFunction*>())
        throw ScriptError("call 2nd parameter type must be ScriptFunction*");
    if (!otherwise.holds<ScriptFunction*>())
        throw ScriptError("call 3rd parameter type must be ScriptFunction*");
    session.pushFunction(*(*condition.get<bool>() ? then : otherwise).get<ScriptFunction*>());
    result = makeVariant<bool>(true);
    return result;
}

Variant& CompareCommand::execute(Variant& result, ScriptSession& session)
{
    Variant left, operation, right;
    session.readArgument(left);
    session.readArgument(operation);
    session.readArgument(right);
    const auto* op = operation.get<ScriptOperation>();
    if (!op)
        throw ScriptError("call 2nd parameter type must be ScriptOperation");
    // The types are not mixed or converted: ints 7 and 2 with "/" give 3, while an int with a
    // float is an error.
    if (left.holds<int>() && right.holds<int>())
        result = compareInts(op->code, *left.get<int>(), *right.get<int>());
    else if (left.holds<float>() && right.holds<float>())
        result = compareFloats(op->code, *left.get<float>(), *right.get<float>());
    else
        throw ScriptError("the 1th and 3rd parameter type must be same (int or float)");
    return result;
}
