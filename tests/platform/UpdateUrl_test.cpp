#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/UpdateUrl.h"
#include "support/QtPrinters.h"

using platform::UpdateUrl;

namespace {

// "user | password | address", or "failure: " and the message.
QString Parts(const QString& written) {
  try {
    const UpdateUrl url = UpdateUrl::Parse(written);
    return QString::fromLatin1(url.UserName.toPercentEncoding()) + QStringLiteral(" | ") +
           QString::fromLatin1(url.Password.toPercentEncoding()) + QStringLiteral(" | ") +
           url.Address;
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

}  // namespace

// Credentials appear percent-encoded in the expectations, so every byte shows.
TEST(UpdateUrl, UserInformationIsEverythingBeforeTheLastAtOfTheAuthority) {
  const struct {
    const char* Written;
    const char* Expected;
  } cases[] = {
      {"http://user:p@ss@dyn.example/nic/update?x=1",
       "user | p%40ss | http://dyn.example/nic/update?x=1"},
      {"http://user:p#ss@dyn.example/u", "user | p%23ss | http://dyn.example/u"},
      {"http://user:50%off@dyn.example/", "user | 50%25off | http://dyn.example/"},
      {"http://user:100%@dyn.example/", "user | 100%25 | http://dyn.example/"},
      {"http://user:p%41ss@dyn.example/", "user | pAss | http://dyn.example/"},
      {"http://user:p%2fss%3F@dyn.example/", "user | p%2Fss%3F | http://dyn.example/"},
      {"http://user:my pass@dyn.example/", "user | my%20pass | http://dyn.example/"},
      {"http://user:pa:ss@dyn.example/", "user | pa%3Ass | http://dyn.example/"},
      {"http://us%3Aer:pw@dyn.example/", "us%3Aer | pw | http://dyn.example/"},
      {"http://user:p%E9@dyn.example/", "user | p%E9 | http://dyn.example/"},
      {"http://user:p\xC3\xA7@dyn.example/", "user | p%C3%A7 | http://dyn.example/"},
      {"http://user@dyn.example/", "user |  | http://dyn.example/"},
      {"http://:pw@dyn.example:8245/", " | pw | http://dyn.example:8245/"},
      {"http://user:pw@dyn.example/update?email=me@example.net",
       "user | pw | http://dyn.example/update?email=me@example.net"},
      {"http://dyn.example?email=me@example.net", " |  | http://dyn.example?email=me@example.net"},
      {"http://user:pw@dyn.example#top", "user | pw | http://dyn.example#top"},
      {" \t\f\r\nhttps://user:pw@[::1]:8443/a \r\n", "user | pw | https://[::1]:8443/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parts(QString::fromUtf8(c.Written)), c.Expected) << c.Written;
}

TEST(UpdateUrl, BlanksInThePathAndQueryAreSentEscaped) {
  EXPECT_EQ(Parts(QStringLiteral("http://dyn.example:8080/nic/up date?host=a b&ip= #x y")),
            QStringLiteral(" |  | http://dyn.example:8080/nic/up%20date?host=a%20b&ip=%20#x%20y"));
}

TEST(UpdateUrl, SchemeIsKeptInSmallLetters) {
  EXPECT_EQ(UpdateUrl::Parse(QStringLiteral("HTTPS://dyn.example/")).Scheme, "https");
}

TEST(UpdateUrl, MalformedUrlsFailWithTheUrlAsWritten) {
  const char* const cases[] = {
      "",
      "http://",
      " http:// \r\n",
      "dyn.example/update",
      "http:/dyn.example/",
      "://dyn.example/",
      "1http://dyn.example/",
      "http://user:p@ss@/update",
      "http://user:pw@:8080/",
      "http://user:pw@",
      "http://user:p/ss@dyn.example/",  // a "/" ends the authority: it must be written %2F
      "http://dyn.example:99999/",
      "http://dyn.example/\v",  // only blanks, TAB, CR, LF and form feed are dropped
      "\vhttp://dyn.example/",
      "http://dyn example/",
  };
  for (const char* written : cases)
    EXPECT_EQ(Parts(QString::fromUtf8(written)),
              QStringLiteral("failure: Invalid URL: \"%1\"").arg(QString::fromUtf8(written)))
        << written;
}

TEST(UpdateUrl, WithoutUserInfoLeavesOutNameAndPasswordAsParseReadsThem) {
  const struct {
    const char* written;
    const char* shown;
  } cases[] = {
      {"https://user:p@ss#1@dyn.example/nic/update?hostname=h",
       "https://dyn.example/nic/update?hostname=h"},
      {"http://user@dyn.example", "http://dyn.example"},
      {"http://dyn.example/update?mail=a@b.example", "http://dyn.example/update?mail=a@b.example"},
      {"  http://u:pw@dyn.example/ \r\n", "  http://dyn.example/ \r\n"},
      // Refused by Parse, still without the credentials.
      {"http://user:p@ss@/update", "http:///update"},
      {"http://user:pw@", "http://"},
      {"user:pw@dyn.example/update", "dyn.example/update"},
      {"ftp://user:pw@dyn.example/", "ftp://dyn.example/"},
      {"", ""},
      {"http://", "http://"},
      {"@", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpdateUrl::WithoutUserInfo(QString::fromUtf8(c.written)), QString::fromUtf8(c.shown))
        << c.written;
}
