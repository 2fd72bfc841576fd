// qn lsp through the real binary: a scripted client plays the cases of
// lsp_cases.json (each a folder of files, the messages to send and the
// messages to expect), and the diagnostics are compared with what
// "qn check" reports for the same files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "LspClient.h"
#include "QnProcess.h"

namespace fs = std::filesystem;
using qntest::Json;
using qntest::LspClient;

namespace {

// Long enough for a loaded machine and the sanitizers; a case that works
// answers within milliseconds.
constexpr double WAIT = 20;

// Reads the table afresh on each call. A table that cannot be opened makes parse throw rather than
// give an empty list.
Json Cases() {
    std::ifstream in(QN_LSP_CASES);
    return Json::parse(in);
}

std::string FileUri(const std::string& path) { return "file://" + path; }

// A folder of the case's files, removed with the case.
class Folder {
public:
    // The directory gets a unique name from mkdtemp, so cases running side by side do not share
    // files. Names in the table may hold folders, as in "sub/a.qn". Each stream is a temporary
    // that closes at the end of its statement, so the files are complete before a server starts.
    explicit Folder(const Json& files) {
        char name[] = "/tmp/qn-lsp-test-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        path = name;
        for (auto& [file, content] : files.items()) {
            const fs::path target = fs::path(path) / file;
            fs::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << Text(content);
            names.insert(file);
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. Pass a
    // Folder by reference: a copy would hold the same path and delete the directory when it went
    // out of scope.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A file's content: a string, or {"head", "repeat", "times", "tail"}.
    static std::string Text(const Json& content) {
        if (content.is_string()) return content.get<std::string>();
        // "repeat" and "times" are required, "head" and "tail" default to nothing: head "a",
        // repeat "b", times 3 and tail "c" give "abbbc". This keeps very long texts short in the
        // table.
        std::string text = content.value("head", "");
        const std::string line = content.at("repeat").get<std::string>();
        for (int i = 0; i < content.at("times").get<int>(); ++i) text += line;
        return text + content.value("tail", "");
    }
    // Gives paths relative to the folder, in the form the table uses for its keys, so the result
    // compares directly with names. Directories do not count, only regular files at any depth.
    std::set<std::string> Listing() const {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), path).string());
        }
        return found;
    }
    std::string path;
    // Filled by the constructor alone. A file first created by a "write" step is not added, so a
    // later "sameFiles" check would report it.
    std::set<std::string> names;
};

// "$DIR" and "$URI" in every string; a string "$TEXT:name" becomes the
// text of that file of the case.
Json Expand(const Json& value, const Folder& folder, const Json& files) {
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        // The prefix is six characters long, and the rest is looked up in the case's files. The
        // text is returned as it is, without replacing "$DIR" or "$URI" inside it. An unknown name
        // throws.
        if (s.rfind("$TEXT:", 0) == 0) return Folder::Text(files.at(s.substr(6)));
        for (const auto& [key, with] :
             {std::pair<std::string, std::string>{"$URI", FileUri(folder.path)},
              {"$DIR", folder.path}}) {
            // The search resumes behind the inserted text, so a replacement is not scanned again
            // for the same key and the loop ends.
            for (size_t at = s.find(key); at != std::string::npos;
                 at = s.find(key, at + with.size()))
                s.replace(at, key.size(), with);
        }
        return s;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& v : value) out.push_back(Expand(v, folder, files));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        // Only values are expanded. Keys stay as written, which keeps pattern keys such as
        // "$contains" intact for Matches.
        for (auto& [k, v] : value.items()) out[k] = Expand(v, folder, files);
        return out;
    }
    return value;
}

// pattern against value: objects need the pattern's keys (and no more are
// asked for), arrays match element by element, "$regex:..." strings by
// regular expression; {"$contains": [...], "$lacks": [...]} asks of an
// array that some element matches each of the first and none any of the
// second.
bool Matches(const Json& pattern, const Json& value) {
    // This test must come before the plain object case, which would look for a member called
    // "$contains" in the value. Other keys beside these two are ignored. "$lacks" alone accepts an
    // empty array, while a "$contains" with any element in it does not.
    if (pattern.is_object() && (pattern.contains("$contains") || pattern.contains("$lacks"))) {
        if (!value.is_array()) return false;
        for (const Json& wanted : pattern.value("$contains", Json::array())) {
            bool found = false;
            // One element may satisfy several wanted patterns, and order does not matter: wanted
            // [1, 1] is found in [2, 1].
            for (const Json& v : value) found = found || Matches(wanted, v);
            if (!found) return false;
        }
        for (const Json& unwanted : pattern.value("$lacks", Json::array())) {
            for (const Json& v : value) {
                if (Matches(unwanted, v)) return false;
            }
        }
        return true;
    }
    if (pattern.is_object()) {
        if (!value.is_object()) return false;
        for (auto& [k, v] : pattern.items()) {
            if (!value.contains(k) || !Matches(v, value.at(k))) return false;
        }
        return true;
    }
    if (pattern.is_array()) {
        // Lengths must agree, so the pattern [] accepts only an empty array. Use "$contains" where
        // further elements are allowed.
        if (!value.is_array() || value.size() != pattern.size()) return false;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (!Matches(pattern[i], value[i])) return false;
        }
        return true;
    }
    // The expression starts behind the seven characters of the prefix. regex_search finds it
    // anywhere in the value, so a pattern that must cover the whole string needs ^ and $.
    if (pattern.is_string() && pattern.get<std::string>().rfind("$regex:", 0) == 0) {
        return value.is_string() &&
               std::regex_search(value.get<std::string>(),
                                 std::regex(pattern.get<std::string>().substr(7)));
    }
    // Both sides are compared as doubles, so a pattern of 1 accepts 1 and 1.0 alike.
    if (pattern.is_number() && value.is_number())
        return pattern.get<double>() == value.get<double>();
    return pattern == value;
}

// The request takes id 0, which the case player waits for, so later requests must use other ids.
// Null options leave "initializationOptions" out altogether instead of sending a null.
Json Initialize(const Json& options) {
    Json params = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}};
    if (!options.is_null()) params["initializationOptions"] = options;
    return {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", params}};
}

class LspCase : public ::testing::TestWithParam<std::string> {};

TEST_P(LspCase, Plays) {
    const Json all = Cases();
    Json c;
    for (const Json& each : all) {
        if (each.at("name") == GetParam()) c = each;
    }
    // If no entry has the name, c is still null, and reading its members below would throw. The
    // assertion ends the test first.
    ASSERT_TRUE(c.is_object());
    const Json files = c.value("files", Json::object());
    Folder folder(files);
    // The server runs elsewhere than the files: what it finds, it finds
    // from the documents' own folders.
    std::vector<std::string> arguments = {"lsp"};
    for (const Json& a : c.value("arguments", Json::array()))
        arguments.push_back(a.get<std::string>());
    LspClient client(QN_BINARY, arguments, "/");
    // A case with "noInitialize" sends its first step to a server that has had no handshake.
    if (!c.value("noInitialize", false)) {
        client.Send(Initialize(c.value("initializationOptions", Json())));
        // A message without an id yields null here, and null does not equal 0, so notifications
        // that arrive earlier are passed over.
        auto answer =
            client.WaitFor([](const Json& m) { return m.value("id", Json()) == 0; }, WAIT);
        ASSERT_TRUE(answer) << "no answer to initialize";
        client.Send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
    }
    bool ended = false;
    int step = 0;
    // Within a step the actions run in the order of this code, not of the keys in the table:
    // write, send, raw, expect, sameFiles, exitStatus. A step can therefore change a file, tell
    // the server and check the reply at once.
    for (const Json& raw : c.at("steps")) {
        ++step;
        const Json s = Expand(raw, folder, files);
        // The trace shows the step before expansion and cuts it at 200 characters, so a large text
        // does not flood the report.
        SCOPED_TRACE("step " + std::to_string(step) + ": " + raw.dump().substr(0, 200));
        if (s.contains("write")) {
            // No directories are made here, so a written file must lie in a folder that one of the
            // case's own files already created.
            for (auto& [file, content] : s.at("write").items())
                std::ofstream(fs::path(folder.path) / file, std::ios::binary)
                    << Folder::Text(content);
        }
        if (s.contains("send")) client.Send(s.at("send"));
        if (s.contains("raw")) client.SendRaw(s.at("raw").get<std::string>());
        if (s.contains("expect")) {
            const Json& pattern = s.at("expect");
            // A message that does not match is no failure in itself; the step fails only when
            // nothing fits within the time. "seconds" in the step replaces the default of WAIT.
            auto got = client.WaitFor([&](const Json& m) { return Matches(pattern, m); },
                                      s.value("seconds", WAIT));
            ASSERT_TRUE(got) << "nothing matched " << pattern.dump()
                             << "\nstderr: " << client.Errors();
        }
        if (s.value("sameFiles", false)) {
            EXPECT_EQ(folder.Listing(), folder.names);
        }
        if (s.contains("exitStatus")) {
            // "closeInput" has an effect only beside "exitStatus". Without it the server has to
            // end because of what the steps sent.
            if (s.value("closeInput", false)) client.CloseInput();
            EXPECT_EQ(client.WaitExit(WAIT), s.at("exitStatus").get<int>());
            ended = true;
        }
    }
    // A case that did not end the server itself gets the orderly end: shutdown must answer with a
    // null result, and exit must then give status 0. The id is a string, so it cannot equal a
    // number used by the steps.
    if (!ended) {
        client.Send({{"jsonrpc", "2.0"}, {"id", "last"}, {"method", "shutdown"}});
        auto answer =
            client.WaitFor([](const Json& m) { return m.value("id", Json()) == "last"; }, WAIT);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->at("result").is_null());
        client.Send({{"jsonrpc", "2.0"}, {"method", "exit"}});
        EXPECT_EQ(client.WaitExit(WAIT), 0);
    }
    EXPECT_EQ(client.Errors(), "");
}

// Called while gtest registers its tests, so the table must be readable even when other tests are
// selected. The names become parts of test names: they must be unique and made of letters, digits
// and underscores.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const Json& c : Cases()) names.push_back(c.at("name").get<std::string>());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Table, LspCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// The server's diagnostics and "qn check --error-format=json" name the same
// file, line, code, message and detail for every fixture of the qn tests.
TEST(LspAgreesWithCheck, OnEveryFixture) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(QN_CLI_FIXTURES)) {
        if (entry.path().extension() != ".qn") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        qntest::Launch launch;
        launch.arguments = {"check", "--error-format=json", path};
        launch.directory = QN_CLI_FIXTURES;
        const qntest::Outcome check = qntest::RunQn(launch);
        std::vector<Json> expected;
        std::istringstream lines(check.err);
        // Each line of standard error must be a JSON record of its own; anything else makes parse
        // throw and fails the test.
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) expected.push_back(Json::parse(line));
        }

        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        LspClient client(QN_BINARY, {"lsp"}, QN_CLI_FIXTURES);
        client.Send(Initialize(Json()));
        // Initialize is the only request sent so far, so the first message with an id is taken as
        // its answer.
        ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.contains("id"); }, WAIT));
        const std::string uri = FileUri(path);
        client.Send({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params",
                      {{"textDocument",
                        {{"uri", uri}, {"languageId", "qn"}, {"version", 1}, {"text", text}}}}}});
        // The report comes on the file it names: the document's own, or an
        // included one; one publication per file.
        std::vector<Json> got;
        // The document's own URI is always in the set, so a fixture without reports still waits
        // for a publication, and that one must bring no records.
        std::set<std::string> wanted = {uri};
        for (const Json& e : expected) {
            if (!e.at("file").is_null())
                wanted.insert(FileUri((fs::path(QN_CLI_FIXTURES) / e.at("file").get<std::string>())
                                          .lexically_normal()
                                          .string()));
        }
        for (const std::string& target : wanted) {
            auto published = client.WaitFor(
                [&](const Json& m) {
                    return m.value("method", "") == "textDocument/publishDiagnostics" &&
                           m.at("params").at("uri") == target;
                },
                WAIT);
            ASSERT_TRUE(published) << target;
            for (const Json& d : published->at("params").at("diagnostics")) {
                // The server puts the check's record in "data", and that is what gets compared.
                // Diagnostics without it are left out of the count.
                if (d.contains("data")) got.push_back(d.at("data"));
            }
        }
        // Records are paired by position, so the order must agree as well. Equal sizes are
        // asserted first because the loop indexes both vectors.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Json& e = expected[i];
            const Json& g = got[i];
            EXPECT_EQ(g.at("code"), e.at("code"));
            EXPECT_EQ(g.at("line"), e.at("line"));
            EXPECT_EQ(g.at("message"), e.at("message"));
            EXPECT_EQ(g.at("detail"), e.at("detail"));
            if (e.at("file").is_null()) {
                EXPECT_TRUE(g.at("file").is_null());
            } else {
                // Only the last path component is compared, since the two sides may spell the
                // folder differently.
                EXPECT_EQ(fs::path(g.at("file").get<std::string>()).filename(),
                          fs::path(e.at("file").get<std::string>()).filename());
            }
        }
        // No shutdown or exit is sent: the end of input alone must end the server with status 0.
        client.CloseInput();
        EXPECT_EQ(client.WaitExit(WAIT), 0);
        compared++;
    }
    // Guards against passing without work, for example when the folder holds no ".qn" files.
    EXPECT_GE(compared, 5);
}

}  // namespace

namespace {

// Broken texts (a program cut, spliced and sprinkled with bytes that open
// strings, comments, brackets and directives) never stop the server: every
// request on them is answered with a result, and every text is checked.
TEST(LspOnBrokenTexts, EveryRequestIsAnswered) {
    const std::string base =
        "#include \"lib.qn\"\n#plugin \"libqnmath.so\"\nnum limit = 3; /* c */\n"
        "num twice(num n) {\n  num r = n * 2; // c\n  return r;\n}\n"
        "void main() {\n  for (num i = 0; i < limit; i = i + 1) {\n"
        "    print(twice(i), \"a\\\"b\", len([1, 2]));\n  }\n}\n";
    // "\xC3" alone is the start of an unfinished UTF-8 sequence. The four bytes after it are one
    // valid character that takes two UTF-16 units, which makes positions in bytes, characters and
    // units differ.
    const std::string pieces[] = {"\"",
                                  "/*",
                                  "*/",
                                  "//",
                                  "{",
                                  "}",
                                  "(",
                                  ")",
                                  "[",
                                  "]",
                                  "#include \"",
                                  "num ",
                                  "str[] ",
                                  "void f(",
                                  "\\",
                                  "\n",
                                  "\r",
                                  "\xC3",
                                  "\xF0\x9F\x98\x80",
                                  ",",
                                  ";"};
    LspClient client(QN_BINARY, {"lsp"}, "/");
    client.Send(Initialize(Json()));
    ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.contains("id"); }, WAIT));
    const std::string uri = "file:///nonexistent-folder/broken.qn";
    client.Send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", "qn"}, {"version", 0}, {"text", base}}}}}});
    // The fixed seed gives the same texts and positions on every run, so a failure can be
    // repeated. Adding or removing a call of random changes everything drawn after it.
    unsigned seed = 12345;
    const auto random = [&](size_t below) {
        // Unsigned overflow wraps by definition. The low eight bits are dropped because they
        // repeat after short periods in such a generator, and a bound of 0 is treated as 1 to
        // avoid dividing by zero.
        seed = seed * 1103515245u + 12345u;
        return static_cast<size_t>((seed >> 8) % (below ? below : 1));
    };
    const char* methods[] = {"textDocument/hover", "textDocument/definition",
                             "textDocument/completion", "textDocument/documentSymbol"};
    int id = 100;
    // The round is also the document version. The text was opened as version 0, so versions rise
    // from 1 to 150, and each round starts again from base.
    for (int round = 1; round <= 150; ++round) {
        std::string text = base;
        // The limit is drawn again before each edit. The first edit always happens and a fifth
        // never can, so a text gets one to four.
        for (int edit = 0; edit < 1 + static_cast<int>(random(4)); ++edit) {
            // The position may equal the length: an insertion then appends, and an erasure removes
            // nothing. Erasures take at most 11 bytes.
            const size_t at = random(text.size() + 1);
            if (random(2))
                text.insert(at, pieces[random(sizeof pieces / sizeof pieces[0])]);
            else
                text.erase(at, random(12));
        }
        // The JSON of the message must be valid UTF-8: stray bytes become U+FFFD.
        const Json textJson =
            Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
        // A change without a range replaces the whole document, so the server does not depend on
        // the edits of earlier rounds.
        client.Send({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", uri}, {"version", round}}},
                       {"contentChanges", Json::array({{{"text", textJson}}})}}}});
        for (const char* method : methods) {
            ++id;
            const int line = static_cast<int>(random(14)), character = static_cast<int>(random(40));
            client.Send({{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", method},
                         {"params",
                          {{"textDocument", {{"uri", uri}}},
                           {"position", {{"line", line}, {"character", character}}}}}});
            auto answer =
                client.WaitFor([&](const Json& m) { return m.value("id", Json()) == id; }, WAIT);
            ASSERT_TRUE(answer) << method << " on " << textJson.dump();
            EXPECT_TRUE(answer->contains("result")) << answer->dump();
        }
        auto published = client.WaitFor(
            [&](const Json& m) {
                // The method is tested first because operator[] on a const value requires the key
                // to exist, and an answer has no "params". The version ties the publication to
                // this round's text.
                return m.value("method", "") == "textDocument/publishDiagnostics" &&
                       m["params"].value("version", -1) == round;
            },
            WAIT);
        // Nothing newer is sent before it comes, so no check is overtaken.
        ASSERT_TRUE(published) << textJson.dump();
    }
    client.CloseInput();
    EXPECT_EQ(client.WaitExit(WAIT), 0);
    EXPECT_EQ(client.Errors(), "");
}

}  // namespace

namespace {

Json OpenMessage(const std::string& uri, const std::string& text) {
    return {
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params",
         {{"textDocument", {{"uri", uri}, {"languageId", "qn"}, {"version", 1}, {"text", text}}}}}};
}

// A document that takes long to check holds up no answer: a request on
// another document is answered while the check runs, and shutdown stops
// the check.
TEST(LspOnHugeTexts, AnswersWhileALongCheckRuns) {
    std::string huge = "void main() {\n  num x = 0;\n";
    // A line is 13 bytes, so the text is about 13 MB: slow to check, yet well under the 64 MiB
    // limit tested below.
    for (int i = 0; i < 1000000; ++i) huge += "  x = x + 1;\n";
    huge += "}\n";
    LspClient client(QN_BINARY, {"lsp"}, "/");
    client.Send(Initialize({{"checkTimeLimit", 600}}));
    ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.contains("id"); }, WAIT));
    client.Send(OpenMessage("file:///nowhere/huge.qn", huge));
    client.Send(OpenMessage("file:///nowhere/small.qn", "num small = 1;\n"));
    client.Send({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "textDocument/hover"},
                 {"params",
                  {{"textDocument", {{"uri", "file:///nowhere/small.qn"}}},
                   {"position", {{"line", 0}, {"character", 5}}}}}});
    auto hover = client.WaitFor([](const Json& m) { return m.value("id", Json()) == 1; }, WAIT);
    ASSERT_TRUE(hover);
    EXPECT_NE(hover->at("result").at("contents").at("value").get<std::string>().find("num small"),
              std::string::npos);
    // A timeout of 0 allows no waiting. The URI is not looked at, so a publication for either
    // document would fail the test.
    auto early = client.WaitFor(
        [](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; },
        0);
    EXPECT_FALSE(early) << "the check of a million lines was over before a hover: "
                        << early->dump();
    const double asked = qntest::Seconds();
    client.Send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.value("id", Json()) == 2; }, WAIT));
    // WaitFor alone would accept an answer after up to 20 seconds, so the tighter bound is
    // measured separately.
    EXPECT_LT(qntest::Seconds() - asked, 10.0);
    client.Send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_EQ(client.WaitExit(WAIT), 0);
    EXPECT_EQ(client.Errors(), "");
}

// A message over the size limit is skipped unread and answered as an
// invalid request; the next message is served.
TEST(LspOnHugeTexts, RefusesAnOversizedMessage) {
    LspClient client(QN_BINARY, {"lsp"}, "/");
    client.Send(Initialize(Json()));
    ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.contains("id"); }, WAIT));
    // One byte over the limit: 67108864 + 1. The cast makes the shift happen in size_t.
    const size_t size = (size_t(64) << 20) + 1;
    client.SendRaw("Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, ' '));
    auto refused = client.WaitFor([](const Json& m) { return m.contains("error"); }, WAIT);
    ASSERT_TRUE(refused);
    // -32600 is JSON-RPC's invalid request. The body is only spaces and no JSON at all, so a
    // server that parsed it would have reason to give the parse error -32700 instead. The id is
    // null because none was read.
    EXPECT_EQ(refused->at("error").at("code"), -32600);
    EXPECT_TRUE(refused->at("id").is_null());
    // An answer here shows that exactly the announced number of bytes was skipped; otherwise the
    // next header would not be found.
    client.Send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
    ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.value("id", Json()) == 3; }, WAIT));
    client.CloseInput();
    EXPECT_EQ(client.WaitExit(WAIT), 0);
}

}  // namespace

namespace {

// The server's private directory (the working files and the copies of
// unsaved texts) is under the temporary directory while it runs and gone
// when it ends.
TEST(LspPrivateDirectory, IsGoneWhenTheServerEnds) {
    char name[] = "/tmp/qn-lsp-tmp-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    const std::string temporary = name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The values are copied because changing the environment can invalidate what getenv returned.
    // Later the pointers only tell whether each variable was set.
    const std::string savedRuntime = runtime ? runtime : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    // Both changes must come before the client starts its server, which takes its temporary
    // directory from the environment.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", temporary.c_str(), 1);
    {
        // The inner scope ends the client before the directory is examined for leftovers.
        LspClient client(QN_BINARY, {"lsp"}, "/");
        client.Send(Initialize(Json()));
        ASSERT_TRUE(client.WaitFor([](const Json& m) { return m.contains("id"); }, WAIT));
        client.Send(OpenMessage("file:///nowhere/unsaved.qn", "void main() {\n  x = 1;\n}\n"));
        auto published = client.WaitFor(
            [](const Json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics";
            },
            WAIT);
        ASSERT_TRUE(published);
        EXPECT_EQ(published->at("params").at("diagnostics").size(), 1u);
        size_t entries = 0;
        // Exactly one entry may exist while the server runs, and it must grant no permission to
        // other users, since it can hold unsaved text.
        for (const auto& entry : fs::directory_iterator(temporary)) {
            entries++;
            EXPECT_EQ((fs::status(entry).permissions() & fs::perms::others_all), fs::perms::none);
        }
        EXPECT_EQ(entries, 1u);
        client.CloseInput();
        EXPECT_EQ(client.WaitExit(WAIT), 0);
    }
    EXPECT_TRUE(fs::is_empty(temporary));
    // XDG_RUNTIME_DIR was unset above, so it needs restoring only if it had a value. TMPDIR was
    // given one, so it must be removed again if there was none before.
    if (runtime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    if (tmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all(temporary);
}

}  // namespace
