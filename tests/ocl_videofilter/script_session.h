#pragma once
// The scene-script session: variables, the objects a script creates, and a
// call stack of functions from which tokens are read.
//
// Reading runs on from an exhausted function into the one below it (so a
// command's arguments can start in a called function and end in its caller);
// a function stands on the stack as often as it is called and all its
// entries share its one cursor. `run` evaluates a source value by value;
// every error of an evaluation becomes one "parse error " line on standard
// output and evaluation goes on with the next token.
//
// A script is data from outside, so a run is bounded: values nest at most
// kMaxNesting levels, and one run reads at most its budget of tokens and of
// token characters (the source is cut into tokens only that far). Past the
// budget the run prints one "parse error " line, empties the call stack
// (every cursor back to 0) and returns. A command that raises SceneRefusal
// (node.h) ends the run the same way, and the run keeps its text.
//
// The built-in commands are "call", "if" and "compare". Integer division by
// zero, and the smallest int divided by -1, are command errors.

#include "variant.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScriptSession;

class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    // Reads its own arguments from the session and leaves its value in result.
    virtual Variant& execute(Variant& result, ScriptSession& session) = 0;
};

// Keyword -> command, exact and case-sensitive; owns the commands.
class CommandRegistry {
public:
    // Registers "call", "if" and "compare".
    CommandRegistry();
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    // Takes the command; when its keyword is taken the first command stays
    // and this one is deleted.
    void add(Command* command);
    // Null when missing.
    Command* find(const std::string& keyword) const;

private:
    std::map<std::string, std::unique_ptr<Command>> commands_;
};

// Raised when a token is wanted and the call stack is empty.
class EmptyFunctionStackException {};

class ScriptSession {
public:
    static const int kMaxNesting = 128;

    struct Budget {
        std::size_t tokens = std::size_t(1) << 20;
        std::size_t characters = std::size_t(1) << 26;
    };

    explicit ScriptSession(CommandRegistry* registry);
    // Deletes every variable's value, then every resource in the order added.
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    CommandRegistry& registry() const { return *registry_; }

    // The slot of that name, created empty when missing.
    Variant& variable(const std::string& name);
    bool hasVariable(const std::string& name) const { return variables_.count(name) != 0; }
    // Reads a token; "$name" gives that variable's slot (created when
    // missing), anything else null.
    Variant* readVariableRef();

    // The session owns each object handed to it from then on.
    ScriptFunction* addFunction(ScriptFunction* function);
    Node* addNode(Node* node);
    NodeAttribute* addAttribute(NodeAttribute* attribute);
    // The nodes handed over so far (nulls not counted).
    std::size_t nodeCount() const { return nodeCount_; }

    void pushFunction(ScriptFunction* function) { callStack_.push_back(function); }
    std::size_t callDepth() const { return callStack_.size(); }

    // The next token of the innermost function with tokens left, popping
    // exhausted ones (their cursors back to 0).
    std::string nextToken();
    // One value from the token stream.
    Variant& readArgument(Variant& result);

    std::vector<Variant> run(const std::string& source);

    void setBudget(const Budget& budget) { budget_ = budget; }
    const Budget& budget() const { return budget_; }
    // Whether the last run stopped at its budget.
    bool budgetExhausted() const { return exhausted_; }
    // The refusal that ended the last run, empty when none did.
    const std::string& refusal() const { return refusal_; }
    // What the last run charged to its budget.
    std::size_t tokensRead() const { return tokensRead_; }
    std::size_t charactersRead() const { return charactersRead_; }

private:
    class BudgetExhausted {};

    void readValue(Variant& result, const std::string& token);
    void readBlock(Variant& result);
    void readArray(Variant& result);
    void charge(std::size_t tokens, std::size_t characters);
    void clearCallStack();

    CommandRegistry* registry_;
    std::map<std::string, Variant> variables_;
    std::vector<std::unique_ptr<SessionResource>> resources_;
    std::vector<ScriptFunction*> callStack_;
    std::size_t nodeCount_ = 0;

    Budget budget_;
    std::size_t tokensRead_ = 0;
    std::size_t charactersRead_ = 0;
    bool exhausted_ = false;
    std::string refusal_;
    int nesting_ = 0;
};

// Arithmetic (wrapping in 32 bits) or a comparison; ScriptError for a
// division by zero or INT_MIN / -1.
Variant compareInts(int operation, int left, int right);
// The same in single precision; every comparison with NaN is false.
Variant compareFloats(int operation, float left, float right);

class CallFunctionCommand : public Command {
public:
    const char* name() const override { return "call"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

class IfCommand : public Command {
public:
    const char* name() const override { return "if"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

class CompareCommand : public Command {
public:
    const char* name() const override { return "compare"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};
