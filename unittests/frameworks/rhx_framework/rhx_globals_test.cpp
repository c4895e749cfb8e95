// The scope of the engine's globals: what each form sets and leaves alone,
// the values given back on a normal exit, through an exception and by
// nested scopes, and the owned OS object destroyed only once g_pOS has left
// it.

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// An OS object that notes what g_pOS held when it was destroyed.
class NotingOS : public RHX::OSImpl {
public:
    // The pointed-to variable must outlive this object, because the destructor writes through the
    // pointer without testing it.
    explicit NotingOS(const RHX::OS** pointerAtDestruction)
        : RHX::OSImpl("noting", RHX::OSRoots()), m_pointerAtDestruction(pointerAtDestruction)
    {
    }
    // This body runs before the base part is torn down, so it notes g_pOS at the very start of
    // destruction. A scope that deleted its object before giving g_pOS back would leave this
    // object's own address here.
    ~NotingOS() override { *m_pointerAtDestruction = RHX::g_pOS; }

private:
    const RHX::OS** m_pointerAtDestruction;
};

// A snapshot: the two paths are copied, so later changes to the globals leave them alone, while
// the two pointers are borrowed and compared by address only.
struct Globals {
    const RHX::OS* os;
    std::string dataPath;
    std::string rwDataPath;
    const RHX::MemoryFolder* memory;
};

Globals Current()
{
    return Globals{RHX::g_pOS, RHX::File::GetDataPath(), RHX::File::GetRWDataPath(),
                   RHX::File::GetMemoryFolder()};
}

// The checks are EXPECT, not ASSERT, so one wrong global does not hide the others; the text in
// when tells which case and which moment failed.
void ExpectGlobals(const Globals& expected, const std::string& when)
{
    EXPECT_EQ(expected.os, RHX::g_pOS) << when;
    EXPECT_EQ(expected.dataPath, RHX::File::GetDataPath()) << when;
    EXPECT_EQ(expected.rwDataPath, RHX::File::GetRWDataPath()) << when;
    EXPECT_EQ(expected.memory, RHX::File::GetMemoryFolder()) << when;
}

// Values set before each case, so that giving back is told from clearing.
class RhxGlobalsScope : public testing::Test {
protected:
    // Declared ahead of outer_, which is given its address: members are destroyed in reverse
    // order, so the folder outlives the scope that refers to it.
    RHX::MemoryFolder outerMemory_;
    RHX::GlobalsScope outer_{std::make_unique<RHX::OSImpl>("outer", RHX::OSRoots()), "/outer/data",
                             &outerMemory_};
    // The one-folder form gives both paths the same value, so this second scope makes them differ;
    // a scope that mixed up the two when giving back would then be caught.
    RHX::GlobalsScope outerRW_{"/outer/data", "/outer/rw"};
    // Has to stay the last member: it is initialised after both scopes and so records the values
    // they set.
    const Globals before_ = Current();
};

TEST_F(RhxGlobalsScope, SetsWhatItIsGivenAndGivesItBackOnEveryPath)
{
    RHX::MemoryFolder memory;
    const RHX::OS* destroyedWhile = nullptr;
    NotingOS* os = nullptr;
    // Keeps the raw address before ownership passes to the scope, so that a case can compare it
    // with g_pOS.
    const auto noting = [&] {
        auto made = std::make_unique<NotingOS>(&destroyedWhile);
        os = made.get();
        return made;
    };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RHX::GlobalsScope>()> make;
        // A function rather than a value, since os is known only after make has run.
        std::function<Globals()> inside;
    };
    const Case cases[] = {
        {"one folder", [] { return std::make_unique<RHX::GlobalsScope>("/one"); },
         [&] {
             // One folder serves as both paths, and "/one" gains a closing slash.
             return Globals{before_.os, "/one/", "/one/", before_.memory};
         }},
        {"two folders", [] { return std::make_unique<RHX::GlobalsScope>("/data/", "/rw"); },
         [&] {
             // "/data/" already ends in a slash and gets no second one.
             return Globals{before_.os, "/data/", "/rw/", before_.memory};
         }},
        {"empty folders", [] { return std::make_unique<RHX::GlobalsScope>(""); },
         [&] {
             // An empty folder is set as empty: it neither becomes "/" nor means "leave the path
             // alone".
             return Globals{before_.os, "", "", before_.memory};
         }},
        {"an OS object", [&] { return std::make_unique<RHX::GlobalsScope>(noting()); },
         [&] {
             return Globals{os, before_.dataPath, before_.rwDataPath, before_.memory};
         }},
        {"a memory folder", [&] { return std::make_unique<RHX::GlobalsScope>(&memory); },
         [&] {
             return Globals{before_.os, before_.dataPath, before_.rwDataPath, &memory};
         }},
        {"an OS object and a folder", [&] { return std::make_unique<RHX::GlobalsScope>(noting(), "/f"); },
         [&] {
             return Globals{os, "/f/", "/f/", before_.memory};
         }},
        {"everything", [&] { return std::make_unique<RHX::GlobalsScope>(noting(), "/f", &memory); },
         [&] {
             return Globals{os, "/f/", "/f/", &memory};
         }},
        {"a null OS object", [] { return std::make_unique<RHX::GlobalsScope>(std::unique_ptr<RHX::OS>()); },
         [&] { return before_; }},
    };
    for (const Case& c : cases) {
        for (const bool throws : {false, true}) {
            const std::string when = std::string(c.what) + (throws ? ", left by an exception" : "");
            // Cases without an OS object never call noting, so a pointer left by an earlier case
            // would wrongly switch on the last check.
            os = nullptr;
            destroyedWhile = nullptr;
            try {
                // Local to the try block, so it is destroyed before the checks below on both
                // paths, by the closing brace or by unwinding.
                const std::unique_ptr<RHX::GlobalsScope> scope = c.make();
                ExpectGlobals(c.inside(), when + ", inside");
                if (throws)
                    throw std::runtime_error("leaving");
            } catch (const std::runtime_error&) {
            }
            ExpectGlobals(before_, when + ", after");
            if (os) // destroyed, and only once g_pOS had left it
                EXPECT_EQ(before_.os, destroyedWhile) << when;
        }
    }
}

TEST_F(RhxGlobalsScope, NestedScopesGiveBackTheEnclosingValues)
{
    {
        const RHX::GlobalsScope first(std::make_unique<RHX::OSImpl>("first", RHX::OSRoots()), "/first");
        // Taken while only first is active, to be compared once second has gone.
        const Globals inFirst = Current();
        {
            const RHX::GlobalsScope second("/second/data", "/second/rw");
            {
                const RHX::GlobalsScope third(std::make_unique<RHX::OSImpl>("third", RHX::OSRoots()));
                EXPECT_STREQ("third", RHX::g_pOS->GetTitle());
                // third sets nothing but the OS object, so the folders of second still show
                // through.
                EXPECT_EQ("/second/data/", RHX::File::GetDataPath());
            }
            // Each value comes from the innermost scope that set it: the OS object from first, the
            // folders from second, the memory folder from the fixture.
            ExpectGlobals(Globals{inFirst.os, "/second/data/", "/second/rw/", before_.memory}, "after third");
        }
        ExpectGlobals(inFirst, "after second");
        EXPECT_STREQ("first", RHX::g_pOS->GetTitle());
    }
    ExpectGlobals(before_, "after first");
}

} // namespace
