// Fuzz target of the video-processing test's scene-script language, with
// the graph-building commands and the creators that need no device (plain,
// interpolation, attribute operation and spline nodes; value and vector
// attributes). The input is a script: it runs once, the functions it yields at the top level
// become the variables $0 to $7, and it runs again, so that scripts can call
// themselves and each other. The values then shape a small node graph owned
// by the session. Every run must end with an empty call stack and every
// function's cursor back at 0; the session frees everything exactly once
// (the sanitizers see to that).

#include "fuzz_check.h"

#include <ocl_videofilter/graph_commands.h>
#include <ocl_videofilter/node.h>
#include <ocl_videofilter/script_session.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using qclfuzz::check;

namespace {

void checkRun(ScriptSession& session, const std::vector<Variant>& values)
{
    check(session.callDepth() == 0, "call stack left after a run");
    for (const Variant& value : values)
        if (const auto* function = value.get<ScriptFunction*>())
            check((*function)->cursor == 0, "function cursor left inside its body");
}

// Nodes for the first values: interpolations of ints and multiplications,
// each linked to an earlier node chosen by the value (cycles are refused).
void buildGraph(ScriptSession& session, const std::vector<Variant>& values)
{
    std::vector<Node*> nodes{session.addNode(new Node)};
    auto* time = static_cast<ValueAttribute<float>*>(session.addAttribute(new ValueAttribute<float>(0.5f)));
    auto* factor = static_cast<ValueAttribute<int>*>(session.addAttribute(new ValueAttribute<int>(3)));
    for (std::size_t i = 0; i < values.size() && i < 12; ++i) {
        const int n = variantToInt(values[i]);
        Node* node;
        if (n % 2 == 0) {
            auto* interpolate = new InterpolateNode<ValueAttribute<int>>;
            interpolate->addKey(variantToFloat(values[i]), ValueAttribute<int>(n));
            // Negated as the script's own arithmetic does, wrapping in 32
            // bits: a value that clamps to the smallest int has no opposite.
            interpolate->addKey(
                1.0f, ValueAttribute<int>(variantToInt(compareInts(ScriptOperation::kSubtract, 0, n))));
            interpolate->setAttribute(0, n % 3 == 0 ? static_cast<NodeAttribute*>(factor) : time);
            node = session.addNode(interpolate);
            if (n % 5 == 0)
                node->setAttribute(1, session.addAttribute(new ValueAttribute<int>));
        } else {
            node = session.addNode(new MultAttrib<ValueAttribute<int>>);
            node->setAttribute(0, factor);
            node->setAttribute(1, nodes.back()->getAttribute(1));
            node->setAttribute(2, session.addAttribute(new ValueAttribute<int>));
        }
        node->connect(nodes[static_cast<unsigned>(n) % nodes.size()]);
        nodes[static_cast<unsigned>(n) % nodes.size()]->connect(node);
        nodes.front()->connect(node);
        nodes.push_back(node);
    }
    try {
        nodes.front()->update();
    } catch (const SceneError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The session prints a line per script error; keep the fuzzer's own
    // output readable.
    check(std::freopen("/dev/null", "w", stdout) != nullptr, "cannot silence standard output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    CommandRegistry registry;
    registerGraphCommands(registry);
    ScriptSession session(&registry);
    ScriptSession::Budget budget;
    budget.tokens = 20000;
    budget.characters = 1 << 20;
    session.setBudget(budget);

    std::vector<Variant> values = session.run(source);
    checkRun(session, values);
    int named = 0;
    for (const Variant& value : values)
        if (value.holds<ScriptFunction*>() && named < 8)
            session.variable(std::to_string(named++)) = value;
    values = session.run(source);
    checkRun(session, values);
    buildGraph(session, values);
    return 0;
}
