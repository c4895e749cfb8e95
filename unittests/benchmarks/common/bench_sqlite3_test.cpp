/*
 * Runs the sqlite3 command-line program on a small database in a temporary folder, to check that
 * statements are timed and that failures come back as an error text. SetUp builds the table
 * through runSqlite3Script, so the tests start from a working database.
 */
#include "bench_sqlite3.h"

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BenchSqlite3 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        // The recursion adds i + 1 while i is below 2000, so t holds the numbers 1 to 2000.
        const std::string script = folder.write(
            "make.sql", "CREATE TABLE t(a INTEGER);\nWITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM n WHERE i < 2000) INSERT INTO t SELECT i FROM n;\n");
        double seconds = 0.0;
        std::string error;
        ASSERT_TRUE(bench::runSqlite3Script("sqlite3", file(), script, seconds, error)) << error;
    }

    std::string file() const { return folder.path() + "/t.sqlite"; }

    qcltest::TempDir folder{"bench_sqlite3"};
};

TEST_F(BenchSqlite3, AStatementIsTimedOncePerRun)
{
    std::string error;
    // The 3 is the number of runs, with one time returned for each.
    const std::vector<double> seconds = bench::sqlite3StatementSeconds(
        "sqlite3", file(), "SELECT SUM(a) FROM t;", 5, 3, folder.path(), error);
    ASSERT_EQ(seconds.size(), 3u) << error;
    for (double s : seconds)
        EXPECT_GE(s, 0.0);
}

TEST_F(BenchSqlite3, AFailingStatementOrProgramIsAnError)
{
    std::string error;
    EXPECT_TRUE(bench::sqlite3StatementSeconds("sqlite3", file(), "SELECT * FROM missing;", 1, 3,
                                               folder.path(), error)
                    .empty());
    EXPECT_NE(error.find("failed"), std::string::npos) << error;

    error.clear();
    double seconds = 0.0;
    // The script is there, so the missing program is what has to fail.
    EXPECT_FALSE(bench::runSqlite3Script(folder.path() + "/no-such-program", file(),
                                         folder.path() + "/make.sql", seconds, error));
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
}

} // namespace
