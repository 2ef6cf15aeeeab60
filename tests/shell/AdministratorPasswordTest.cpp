// The administrator password as both window front ends check and change it, against a real
// Option.ini in a temp folder.
#include "shell/AdministratorPasswordUnit.h"
#include "shell/SysOptionUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Sets the global SysOption to a TSysOption held here, since the check and change functions read
// it. The file is not written in SetUp, so FileExists stays false until a save succeeds.
class AdministratorPassword : public testing::Test {
protected:
    void SetUp() override {
        Options = std::make_unique<TSysOption>(Dir.File("Option.ini"));
        Options->Password = "Old";
        SysOption = Options.get();
    }
    // Clears the global before Options is destroyed, so no later test meets a pointer to freed
    // settings.
    void TearDown() override { SysOption = nullptr; }

    bool FileExists() const { return std::filesystem::exists(Options->FileName); }
    // Reads the file through a fresh TSysOption, so the result is what is on disk rather than
    // Options->Password in memory.
    std::string Reloaded() const {
        TSysOption reloaded(Options->FileName);
        reloaded.Load();
        return reloaded.Password;
    }

    TTempDir Dir;
    std::unique_ptr<TSysOption> Options;
};

struct TCheckCase {
    const char* Name;
    std::string Stored;
    std::string Typed;
    bool Accepted;
};

} // namespace

TEST_F(AdministratorPassword, CheckTrimsBlanksAndControlsAndComparesCaseSensitively) {
    const TCheckCase cases[] = {
        {"exact", "Secret", "Secret", true},
        {"spaces around", "Secret", "  Secret   ", true},
        {"control characters around", "Secret", "\tSecret\r\n", true},
        {"other case", "Secret", "secret", false},
        {"space inside", "Secret", "Sec ret", false},
        {"inner space kept", "a b", " a b ", true},
        {"Chinese password", "管理员", " 管理员", true},
        {"empty password, blank entry", "", "   ", true},
        {"empty entry, password set", "Secret", "", false},
        {"full-width space is no padding", "Secret", "Secret　", false},
    };
    // Each case sets only the in-memory password; nothing is saved, so the cases do not affect one
    // another.
    for (const TCheckCase& c : cases) {
        Options->Password = c.Stored;
        const TDialogOutcome outcome = CheckAdministratorPassword(c.Typed);
        EXPECT_EQ(outcome.Close, c.Accepted) << c.Name;
        if (c.Accepted) {
            EXPECT_EQ(outcome.Notice, TDialogNotice::None) << c.Name;
        } else {
            EXPECT_EQ(outcome.Notice, TDialogNotice::Refusal) << c.Name;
            EXPECT_EQ(outcome.Text, "密码错误 ！") << c.Name;
        }
    }
}

// With no settings at all, even an empty entry against an empty password is refused.
TEST_F(AdministratorPassword, CheckRefusesEverythingWithoutSettings) {
    Options->Password = "";
    SysOption = nullptr;
    EXPECT_EQ(CheckAdministratorPassword("").Notice, TDialogNotice::Refusal);
}

TEST_F(AdministratorPassword, MismatchStoresNothing) {
    const TDialogOutcome outcome = ChangeAdministratorPassword("New1", "New2");
    EXPECT_EQ(outcome.Notice, TDialogNotice::Refusal);
    EXPECT_EQ(outcome.Text, "您两次输入的密码不一致，请重新输入！");
    EXPECT_FALSE(outcome.Close);
    EXPECT_EQ(Options->Password, "Old");
    // The file never existed, so its absence shows the mismatch wrote nothing.
    EXPECT_FALSE(FileExists());
}

TEST_F(AdministratorPassword, ChangeStoresTheTrimmedPasswordAndKeepsOtherKeys) {
    // An existing file with a key this code does not know; the save must leave it in place.
    WriteFile(Options->FileName, "[SysOption]\r\nForeignKey=kept\r\n");
    // The two entries differ only in their padding; both trim to "新Pass", so they count as
    // matching.
    const TDialogOutcome outcome = ChangeAdministratorPassword("  新Pass ", "新Pass\t");
    EXPECT_EQ(outcome.Notice, TDialogNotice::Information);
    EXPECT_EQ(outcome.Text, "管理员密码更改成功！");
    EXPECT_TRUE(outcome.Close);
    EXPECT_EQ(Options->Password, "新Pass");
    EXPECT_EQ(Reloaded(), "新Pass");
    const std::string text = ReadFile(Options->FileName);
    EXPECT_NE(text.find("Password=新Pass"), std::string::npos);
    EXPECT_NE(text.find("ForeignKey=kept"), std::string::npos);

    // A blank entry makes the password empty.
    EXPECT_EQ(ChangeAdministratorPassword(" ", "").Notice, TDialogNotice::Information);
    // " " and "" both trim to empty, so they match and store an empty password.
    EXPECT_EQ(Reloaded(), "");
}

// Reading strips one pair of quotes and cuts at 2047 bytes: such a password would come back
// otherwise after a restart, so it is refused and nothing is written.
TEST_F(AdministratorPassword, PasswordThatWouldNotReadBackIsRefused) {
    // Each "新" is three bytes in UTF-8, so 683 of them make 2049 bytes, over the 2047 that are
    // read back.
    std::string chinese;
    for (int i = 0; i < 683; ++i)
        chinese += "新";
    for (const std::string& password :
         {std::string("\"abc\""), std::string("'abc'"), std::string(2048, 'a'), chinese}) {
        const TDialogOutcome outcome = ChangeAdministratorPassword(password, password);
        EXPECT_EQ(outcome.Notice, TDialogNotice::Refusal) << password.size();
        EXPECT_EQ(outcome.Text, PasswordWouldNotReadBack);
        // A refusal leaves both the password in memory and the file as they were.
        EXPECT_EQ(Options->Password, "Old");
        EXPECT_FALSE(FileExists());
    }
    // Quotes inside, or a single one, read back unchanged and are taken.
    EXPECT_TRUE(ChangeAdministratorPassword("a\"b'", "a\"b'").Close);
    EXPECT_EQ(Reloaded(), "a\"b'");
}

TEST_F(AdministratorPassword, FailedSaveKeepsThePasswordTheFileHolds) {
    // A folder that does not exist cannot take the file.
    Options->FileName = Dir.File("missing/Option.ini");
    const TDialogOutcome outcome = ChangeAdministratorPassword("New", "New");
    EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
    // Only the end of the text is checked, because the message may begin with other wording.
    EXPECT_TRUE(outcome.Text.ends_with("Unable to write to " + Options->FileName)) << outcome.Text;
    EXPECT_FALSE(outcome.Close);
    // On a failed save, the password in memory stays the one the file still holds.
    EXPECT_EQ(Options->Password, "Old");
}
