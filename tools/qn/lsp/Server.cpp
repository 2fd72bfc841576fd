// Server: JSON-RPC dispatch, the open documents, the features read from the
// outline, and the checker thread's queue.
#include "Server.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace qn_lsp {

namespace fs = std::filesystem;

namespace {

// JSON-RPC and protocol error codes.
constexpr int PARSE_ERROR = -32700;
// Also the answer to a message that is too large and to requests that come after "shutdown".
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
// Tells the client that its request came before "initialize"; see the order of the tests in
// Dispatch.
constexpr int SERVER_NOT_INITIALIZED = -32002;

// Protocol enumerations.
constexpr int SEVERITY_ERROR = 1, SEVERITY_WARNING = 2;
constexpr int SYMBOL_FUNCTION = 12, SYMBOL_VARIABLE = 13;
// Completion items are numbered apart from document symbols: a variable is 6 here and 13 above, so
// the two sets must not be mixed.
constexpr int ITEM_FUNCTION = 3, ITEM_VARIABLE = 6, ITEM_KEYWORD = 14, ITEM_CLASS = 7;
constexpr int SYNC_FULL = 1;

// Includes followed for navigation, at most this deep, files at most this big.
constexpr int MAX_INCLUDE_DEPTH = 64;
// 16 shifted left by 20 is 16777216 bytes. The limit goes to ReadFile for includes and for the
// files a report names.
constexpr size_t MAX_INCLUDED_BYTES = size_t(16) << 20;

// Thrown by the field readers below and by the handlers. Dispatch turns it into an INVALID_PARAMS
// answer for a request and a log message for a notification.
struct InvalidParams : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A type of its own, so that Dispatch can answer METHOD_NOT_FOUND instead of INVALID_PARAMS.
struct UnknownMethod : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns a reference into object, so object must outlive its use. A missing field throws, which
// lets handlers read required fields without checks.
const Json& Field(const Json& object, const char* name) {
    if (!object.is_object()) throw InvalidParams("params must be an object");
    auto found = object.find(name);
    if (found == object.end()) throw InvalidParams(std::string("'") + name + "' is missing");
    return *found;
}

std::string StringField(const Json& object, const char* name) {
    const Json& value = Field(object, name);
    if (!value.is_string()) throw InvalidParams(std::string("'") + name + "' must be a string");
    return value.get<std::string>();
}

int IntField(const Json& object, const char* name) {
    const Json& value = Field(object, name);
    if (!value.is_number_integer())
        throw InvalidParams(std::string("'") + name + "' must be an integer");
    // Read as long long first, so that the range is tested before the value is narrowed. The
    // lowest value accepted is -2147483647.
    const long long n = value.get<long long>();
    if (n < -2147483647LL || n > 2147483647LL)
        throw InvalidParams(std::string("'") + name + "' is out of range");
    return static_cast<int>(n);
}

std::string Code(const std::string& text) { return "```qn\n" + text + "\n```"; }

// A document without a file has the folder "", which ResolveInclude takes as no folder to search.
std::string FolderOf(const std::string& path) {
    return path.empty() ? std::string() : fs::path(path).parent_path().string();
}

// Makes paths comparable as strings: "/p/./lib/../a.qn" becomes "/p/a.qn". The dots are resolved
// by text alone, so symbolic links are not followed. If no absolute path can be had, the path as
// given is normalized.
std::string Normal(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

}  // namespace

const Outline& Server::Document::Read() {
    // Built at the first use and kept until Change resets it. References into it must not be held
    // across a change of the text.
    if (!outline) outline = std::make_unique<Outline>(ReadOutline(text));
    return *outline;
}

// The checker and its thread are not made here but in Initialize, since the settings come from the
// client.
Server::Server(FILE* input, FILE* output, std::string folder)
    : reader(input), writer(output), work(std::move(folder)) {}

// The thread uses this object's members and must have ended before they go. Destroying a
// std::thread that is still joinable would also end the process.
Server::~Server() { StopChecker(); }

// Handles messages one at a time on the calling thread; the checks run on checkThread beside it. A
// message that cannot be read is answered with an error and the loop goes on, while the end of the
// input, or a message cut off by it, ends the loop.
int Server::Run() {
    std::string body;
    for (;;) {
        const MessageReader::Result got = reader.Read(body);
        if (got == MessageReader::Result::END || got == MessageReader::Result::TRUNCATED) break;
        if (got == MessageReader::Result::MESSAGE) {
            Handle(body);
        } else {
            // No id could be read from such a message, so the error carries a null one, as
            // JSON-RPC asks.
            Fail(nullptr, got == MessageReader::Result::TOO_LARGE ? INVALID_REQUEST : PARSE_ERROR,
                 reader.Problem());
        }
        if (exitRequested) break;
    }
    // Waits for the thread, so no diagnostics are written after Run has returned.
    StopChecker();
    // The end of the input is the client going away: a clean end. "exit"
    // before "shutdown" is the protocol's error exit.
    if (exitRequested) return shutdownRequested ? 0 : 1;
    return 0;
}

// Called from the message loop and, through Publish, from the checker thread: both share writer.
void Server::Send(const Json& message) {
    // Texts that are no UTF-8 (a report may quote any byte) are replaced,
    // never refused.
    writer.Write(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Server::Respond(const Json& id, const Json& result) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void Server::Fail(const Json& id, int code, const std::string& message) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Handle(const std::string& body) {
    // With exceptions turned off, a text that is not JSON comes back as a discarded value, tested
    // next.
    Json message = Json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        Fail(nullptr, PARSE_ERROR, "Parse error: the message is not JSON");
        return;
    }
    Dispatch(message);
}

// The order of the tests decides the answer: first the shape of the message, then its id and
// method, then whether it is a notification, and last the state of the server. A message without
// an id is a notification, and its failures are logged instead of answered.
void Server::Dispatch(const Json& message) {
    if (!message.is_object()) {
        Fail(nullptr, INVALID_REQUEST, "Invalid request: a message is a JSON object");
        return;
    }
    const auto idAt = message.find("id");
    const bool request = idAt != message.end();
    const Json id = request ? *idAt : Json();
    // A null or fractional id is refused, and the error goes out with a null id.
    if (request && !id.is_string() && !id.is_number_integer()) {
        Fail(nullptr, INVALID_REQUEST, "Invalid request: an id is a number or a string");
        return;
    }
    const auto methodAt = message.find("method");
    if (methodAt == message.end() || !methodAt->is_string()) {
        // A response to a request of ours: the server sends none, so there
        // is nothing to match it with.
        if (request && (message.contains("result") || message.contains("error"))) return;
        Fail(id, INVALID_REQUEST, "Invalid request: no method");
        return;
    }
    const std::string method = methodAt->get<std::string>();
    const auto paramsAt = message.find("params");
    // Missing params become an empty object, so a handler reports the field it misses and not a
    // wrong type.
    const Json params = paramsAt == message.end() ? Json::object() : *paramsAt;
    if (!request) {
        // Tested before initialized, so a client can end a server it has not initialized.
        if (method == "exit") {
            exitRequested = true;
            return;
        }
        // A notification has no answer that could carry the error, so it is dropped.
        if (!initialized) return;
        try {
            Notify(method, params);
        } catch (const std::exception& e) {
            // Type 1 is the protocol's error level. The client gets the method and the reason
            // although it expects no answer.
            Send({{"jsonrpc", "2.0"},
                  {"method", "window/logMessage"},
                  {"params", {{"type", 1}, {"message", method + ": " + e.what()}}}});
        }
        return;
    }
    if (!initialized && method != "initialize") {
        Fail(id, SERVER_NOT_INITIALIZED, "the server is not initialized");
        return;
    }
    if (shutdownRequested) {
        Fail(id, INVALID_REQUEST, "the server is shutting down");
        return;
    }
    // Respond runs after Answer has returned, so a handler that throws sends an error and no
    // result beside it.
    try {
        Respond(id, Answer(method, params));
    } catch (const UnknownMethod& e) {
        Fail(id, METHOD_NOT_FOUND, e.what());
    } catch (const InvalidParams& e) {
        Fail(id, INVALID_PARAMS, std::string("Invalid params: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        Fail(id, INVALID_PARAMS, std::string("Invalid params: ") + e.what());
    }
}

Json Server::Answer(const std::string& method, const Json& params) {
    if (method == "initialize") {
        // A second run would replace the checker in use and assign over a running std::thread,
        // which ends the process.
        if (initialized) throw InvalidParams("the server is initialized already");
        return Initialize(params);
    }
    if (method == "shutdown") {
        shutdownRequested = true;
        // The thread is joined before the answer goes out, so no diagnostics follow the answer to
        // "shutdown".
        StopChecker();
        return nullptr;
    }
    if (method == "textDocument/documentSymbol") return Symbols(params);
    if (method == "textDocument/definition") return Definition(params);
    if (method == "textDocument/hover") return Hover(params);
    if (method == "textDocument/completion") return Completion(params);
    throw UnknownMethod("Method not found: " + method);
}

void Server::Notify(const std::string& method, const Json& params) {
    if (method == "textDocument/didOpen") Open(params);
    if (method == "textDocument/didChange") Change(params);
    if (method == "textDocument/didClose") Close(params);
    if (method == "textDocument/didSave") Saved(params);
    // Everything else ($/cancelRequest, initialized, $/setTrace, ...) needs
    // nothing: requests are answered in order, before the next is read.
}

Json Server::Initialize(const Json& params) {
    if (!params.is_object()) throw InvalidParams("params must be an object");
    // UTF-8 positions when the client offers them: the engine counts bytes.
    const Json* offered = nullptr;
    if (auto c = params.find("capabilities"); c != params.end() && c->is_object()) {
        if (auto g = c->find("general"); g != c->end() && g->is_object()) {
            if (auto e = g->find("positionEncodings"); e != g->end() && e->is_array())
                offered = &*e;
        }
    }
    // The protocol's default, kept unless "utf-8" is among the offers. Its place in the client's
    // list does not matter.
    encoding = Encoding::UTF16;
    if (offered) {
        for (const Json& e : *offered) {
            if (e == "utf-8") encoding = Encoding::UTF8;
        }
    }
    Settings settings;
    if (auto o = params.find("initializationOptions"); o != params.end() && o->is_object()) {
        // A limit of zero or less, or one that is no number, leaves the default of 5 seconds.
        // Higher values are cut to an hour: 7200 becomes 3600.
        if (auto s = o->find("checkTimeLimit");
            s != o->end() && s->is_number() && s->get<double>() > 0)
            settings.checkSeconds = std::min(s->get<double>(), 3600.0);
        if (auto a = o->find("allowAllPlugins"); a != o->end() && a->is_boolean())
            settings.allowAllPlugins = a->get<bool>();
        if (auto d = o->find("pluginDirectories"); d != o->end() && d->is_array()) {
            for (const Json& dir : *d) {
                // Entries that are not strings are skipped without failing the whole request.
                if (dir.is_string()) settings.pluginDirectories.push_back(dir.get<std::string>());
            }
        }
    }
    known = KnownNames();
    checker = std::make_unique<Checker>(work, settings);
    // Started after encoding and checker are set: CheckLoop and Publish read them without a lock.
    checkThread = std::thread([this] { CheckLoop(); });
    initialized = true;
    Json capabilities = {
        {"positionEncoding", encoding == Encoding::UTF8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", SYNC_FULL}, {"save", true}}},
        {"documentSymbolProvider", true},
        {"definitionProvider", true},
        {"hoverProvider", true},
        {"completionProvider", Json::object()}};
    return {{"capabilities", capabilities},
            {"serverInfo", {{"name", "qn"}, {"version", QN_VERSION}}}};
}

// Documents are found by the exact URI string the client opened them with. The reference points
// into documents and ends when Close erases the entry.
Server::Document& Server::DocumentOf(const Json& params) {
    const std::string uri = StringField(Field(params, "textDocument"), "uri");
    auto found = documents.find(uri);
    if (found == documents.end()) throw InvalidParams("the document " + uri + " is not open");
    return found->second;
}

// The client's column is counted in the encoding agreed in Initialize, while the offset returned
// indexes the bytes of the text.
size_t Server::OffsetOf(Document& document, const Json& params) const {
    const Json& position = Field(params, "position");
    return document.lines.Offset(document.text, IntField(position, "line"),
                                 IntField(position, "character"), encoding);
}

Json Server::Range(const std::string& text, const LineIndex& lines, size_t start,
                   size_t end) const {
    const auto position = [&](size_t offset) {
        // An offset past the end is cut to the text's length before its line is looked up.
        return Json{{"line", lines.LineOf(std::min(offset, text.size()))},
                    {"character", lines.Character(text, offset, encoding)}};
    };
    return {{"start", position(start)}, {"end", position(end)}};
}

// text and lines must belong to the file uri names, which may be an include and not the open
// document.
Json Server::Location(const std::string& uri, const std::string& text, const LineIndex& lines,
                      size_t start, size_t end) const {
    return {{"uri", uri}, {"range", Range(text, lines, start, end)}};
}

void Server::Open(const Json& params) {
    const Json& item = Field(params, "textDocument");
    Document d;
    d.uri = StringField(item, "uri");
    d.path = PathFromUri(d.uri);
    d.text = StringField(item, "text");
    d.version = item.contains("version") ? IntField(item, "version") : 0;
    d.lines = LineIndex(d.text);
    // Made before d is moved into documents. The job carries its own copy of the text, so the
    // checker thread does not touch documents, which the message loop changes without a lock.
    Job job{d.uri, d.path, d.text, d.version, false};
    documents[d.uri] = std::move(d);
    Queue(std::move(job));
}

void Server::Change(const Json& params) {
    Document& d = DocumentOf(params);
    const Json& changes = Field(params, "contentChanges");
    if (!changes.is_array()) throw InvalidParams("'contentChanges' must be an array");
    bool changed = false;
    for (const Json& change : changes) {
        // Full sync: every change is the whole text.
        if (change.contains("range")) throw InvalidParams("only whole-text changes are taken");
        // With several changes in one message the last text stands, since each one replaces the
        // whole.
        d.text = StringField(change, "text");
        changed = true;
    }
    const Json& item = Field(params, "textDocument");
    if (item.contains("version") && item["version"].is_number_integer())
        d.version = IntField(item, "version");
    // An empty list of changes leaves the text as it was, so no new check is needed.
    if (!changed) return;
    // The line index and the outline are both derived from the text. Keeping either across a
    // change would give offsets into the old one.
    d.lines = LineIndex(d.text);
    d.outline.reset();
    Queue(Job{d.uri, d.path, d.text, d.version, false});
}

void Server::Close(const Json& params) {
    Document& d = DocumentOf(params);
    // Copied before the erase, since d refers to the entry that goes. The last field marks a
    // close, for which CheckLoop publishes empty lists instead of running the engine.
    Job job{d.uri, d.path, "", d.version, true};
    documents.erase(d.uri);
    Queue(std::move(job));
}

// A saved file may be included by other open documents: they are checked
// again, since their checks read it from disk.
void Server::Saved(const Json& params) {
    const std::string uri = StringField(Field(params, "textDocument"), "uri");
    const std::string saved = PathFromUri(uri);
    // A URI that gives no file path cannot be an include of another document.
    if (saved.empty()) return;
    const std::string path = Normal(saved);
    std::vector<std::string> dependants;
    {
        // The thread writes checked under this lock. The names are gathered first and queued after
        // its release, so checkedLock and queueLock are not held together.
        std::lock_guard<std::mutex> hold(checkedLock);
        for (const auto& [other, state] : checked) {
            for (const std::string& file : state.files) {
                // Both sides go through Normal, so different spellings of a path still match. A
                // document listed twice does no harm, as Queue keeps one job for each.
                if (other != uri && Normal(file) == path) dependants.push_back(other);
            }
        }
    }
    for (const std::string& other : dependants) {
        auto found = documents.find(other);
        // The document may have been closed while the results of its last check are still kept.
        if (found == documents.end()) continue;
        const Document& d = found->second;
        Queue(Job{d.uri, d.path, d.text, d.version, false});
    }
}

std::string Server::ResolveInclude(const std::string& including, const std::string& name,
                                   const std::string& mainFolder) const {
    // As the preprocessor looks: beside the including file, then against the
    // current directory of the check, which is the document's folder.
    std::error_code error;
    // An empty name is refused first; joined to a folder it would stand for the folder itself.
    if (name.empty()) return "";
    const fs::path named = name;
    // An absolute name is not searched for elsewhere. The error_code overload makes a path that
    // cannot be examined count as absent instead of throwing.
    if (named.is_absolute()) return fs::is_regular_file(named, error) ? Normal(name) : "";
    if (!including.empty()) {
        // If /p/main.qn includes lib/a.qn and that includes b.qn, /p/lib/b.qn is tried here and
        // /p/b.qn after it.
        const fs::path beside = fs::path(FolderOf(including)) / named;
        if (fs::is_regular_file(beside, error)) return Normal(beside.string());
    }
    if (!mainFolder.empty()) {
        const fs::path there = fs::path(mainFolder) / named;
        if (fs::is_regular_file(there, error)) return Normal(there.string());
    }
    return "";
}

// The document and the files it includes, directly or through others, with their texts and
// outlines. The document is units[0], which Resolve, Hover and Completion rely on. It is built
// anew for each request, so it reflects the open texts at that moment.
std::vector<Server::Unit> Server::Closure(Document& document) {
    std::vector<Unit> units;
    std::set<std::string> seen;
    Unit main;
    main.path = document.path;
    main.uri = document.uri;
    main.text = document.text;
    main.lines = document.lines;
    main.outline = document.Read();
    // Entering the document itself keeps an include that leads back to it from adding it again.
    if (!main.path.empty()) seen.insert(Normal(main.path));
    units.push_back(std::move(main));
    const std::string mainFolder = FolderOf(document.path);
    // Breadth first over the includes, each file once.
    std::vector<std::pair<size_t, int>> pending{{0, 0}};
    for (size_t next = 0; next < pending.size(); ++next) {
        const auto [index, depth] = pending[next];
        // The document has depth 0. A file at depth 64 is still listed, but its own includes are
        // not followed.
        if (depth >= MAX_INCLUDE_DEPTH) continue;
        // A copy, as is the path below: the push_back further down may move the units and would
        // leave a reference dangling.
        const std::vector<Directive> directives = units[index].outline.directives;
        const std::string including = units[index].path;
        for (const Directive& d : directives) {
            if (!d.include) continue;
            const std::string path = ResolveInclude(including, d.name, mainFolder);
            // insert reports false for a path already seen, which also ends circles of includes. A
            // file that then cannot be read stays marked and is not tried again.
            if (path.empty() || !seen.insert(path).second) continue;
            Unit unit;
            unit.path = path;
            unit.uri = UriFromPath(path);
            auto open = documents.find(unit.uri);
            // The text open in the editor goes before the file on disk, so positions match what
            // the user sees.
            if (open != documents.end()) {
                unit.text = open->second.text;
            } else if (!ReadFile(path, unit.text, MAX_INCLUDED_BYTES)) {
                continue;
            }
            unit.lines = LineIndex(unit.text);
            unit.outline = ReadOutline(unit.text);
            units.push_back(std::move(unit));
            pending.push_back({units.size() - 1, depth + 1});
        }
    }
    return units;
}

// Returns a copy made under the lock, since the checker thread may replace the list at any time.
// It is empty until a check of this document has been published.
std::vector<PluginFunction> Server::PluginsOf(const std::string& uri) {
    std::lock_guard<std::mutex> hold(checkedLock);
    auto found = checked.find(uri);
    return found == checked.end() ? std::vector<PluginFunction>() : found->second.plugins;
}

Json Server::Symbols(const Json& params) {
    Document& d = DocumentOf(params);
    const Outline& outline = d.Read();
    struct Entry {
        size_t start;
        Json symbol;
    };
    std::vector<Entry> entries;
    // end is passed separately because a function's range covers its body, while a variable's
    // stops at its name.
    const auto symbol = [&](const Declaration& decl, int kind, const std::string& detail,
                            size_t end) {
        return Json{{"name", decl.name},
                    {"detail", detail},
                    {"kind", kind},
                    {"range", Range(d.text, d.lines, decl.start, end)},
                    {"selectionRange", Range(d.text, d.lines, decl.nameStart, decl.nameEnd)}};
    };
    for (const FunctionOutline& f : outline.functions) {
        Json s = symbol(f.head, SYMBOL_FUNCTION, f.Signature(), f.bodyEnd);
        Json children = Json::array();
        for (const Declaration& p : f.params)
            children.push_back(symbol(p, SYMBOL_VARIABLE, p.type, p.nameEnd));
        for (const Declaration& l : f.locals)
            children.push_back(symbol(l, SYMBOL_VARIABLE, l.type, l.nameEnd));
        s["children"] = children;
        entries.push_back({f.head.start, s});
    }
    for (const Declaration& g : outline.globals)
        entries.push_back({g.start, symbol(g, SYMBOL_VARIABLE, g.type, g.nameEnd)});
    // Functions and globals were added as two groups; sorting puts them back in text order. It
    // must be stable, as the a and b of "num a, b" share one start and should stay in that order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
    Json result = Json::array();
    for (Entry& e : entries) result.push_back(std::move(e.symbol));
    return result;
}

namespace {

// What a name at a place in the document stands for.
struct Meaning {
    enum class Kind { NONE, PARAMETER, LOCAL, GLOBAL, FUNCTION, KNOWN, PLUGIN } kind = Kind::NONE;
    size_t unit = 0;  // where it is declared (PARAMETER..FUNCTION)
    // These pointers lead into the lists given to Resolve, so a Meaning must not outlive them.
    const Declaration* declaration = nullptr;
    const FunctionOutline* function = nullptr;  // a FUNCTION, or the owner of a PARAMETER/LOCAL
    const KnownName* knownName = nullptr;
    const PluginFunction* plugin = nullptr;
};

const Declaration* FindIn(const std::vector<Declaration>& list, const std::string& name) {
    for (const Declaration& d : list) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

}  // namespace

// Locals and parameters of the enclosing function first, then globals and
// functions of the document and of its includes, then the language's own
// names and the plug-ins of the last check.
static Meaning Resolve(const std::vector<Server::Unit>&, size_t, const std::string&, bool,
                       const std::vector<KnownName>&, const std::vector<PluginFunction>&);

Json Server::Definition(const Json& params) {
    Document& d = DocumentOf(params);
    const size_t offset = OffsetOf(d, params);
    const Outline& outline = d.Read();
    // Directives are tested first: the scanner makes no tokens from their lines, so WordAt has no
    // word for them.
    if (const Directive* directive = outline.DirectiveAt(offset)) {
        // A plug-in library has no program text to jump to.
        if (!directive->include) return nullptr;
        const std::string path = ResolveInclude(d.path, directive->name, FolderOf(d.path));
        if (path.empty()) return nullptr;
        return {{"uri", UriFromPath(path)},
                {"range",
                 {{"start", {{"line", 0}, {"character", 0}}},
                  {"end", {{"line", 0}, {"character", 0}}}}}};
    }
    const Word* word = outline.WordAt(offset);
    if (!word || InCommentOrString(d.text, word->start)) return nullptr;
    // Kept in named variables along with the plug-ins, because the Meaning returned by Resolve
    // points into both.
    const std::vector<Unit> units = Closure(d);
    const std::vector<PluginFunction> plugins = PluginsOf(d.uri);
    const Meaning m =
        Resolve(units, word->start, d.text.substr(word->start, word->end - word->start), word->call,
                known, plugins);
    // Keywords, built-ins and plug-in functions have no declaration in a program text, so there is
    // nowhere to go.
    if (!m.declaration) return nullptr;
    // The offsets of the declaration count in its own unit, so that unit's text and line index
    // must be used, not the document's.
    const Unit& u = units[m.unit];
    return Location(u.uri, u.text, u.lines, m.declaration->nameStart, m.declaration->nameEnd);
}

Json Server::Hover(const Json& params) {
    Document& d = DocumentOf(params);
    const size_t offset = OffsetOf(d, params);
    const Outline& outline = d.Read();
    // A directive line: the file it includes, or the functions it plugs in.
    if (const Directive* directive = outline.DirectiveAt(offset)) {
        std::string text;
        if (directive->include) {
            const std::string path = ResolveInclude(d.path, directive->name, FolderOf(d.path));
            text =
                path.empty() ? "no file `" + directive->name + "` found" : "includes " + Code(path);
        } else {
            std::string functions;
            for (const PluginFunction& p : PluginsOf(d.uri)) {
                // Compared with the name as written between the quotes. The functions come from
                // the last published check, so a line just typed shows the library's name alone.
                if (p.library == directive->name) functions += PluginSignature(p) + "\n";
            }
            // Drops the newline after the last signature, which would show as an empty line in the
            // code block.
            if (!functions.empty()) functions.pop_back();
            text = functions.empty()
                       ? "plug-in library `" + directive->name + "`"
                       : "plug-in library `" + directive->name + "`:\n\n" + Code(functions);
        }
        return {{"contents", {{"kind", "markdown"}, {"value", text}}},
                {"range", Range(d.text, d.lines, directive->lineStart, directive->lineEnd)}};
    }
    const Word* word = outline.WordAt(offset);
    if (!word || InCommentOrString(d.text, word->start)) return nullptr;
    const std::string name = d.text.substr(word->start, word->end - word->start);
    const std::vector<Unit> units = Closure(d);
    const std::vector<PluginFunction> plugins = PluginsOf(d.uri);
    const Meaning m = Resolve(units, word->start, name, word->call, known, plugins);
    const auto where = [&]() -> std::string {
        // Unit 0 is the document itself and needs no mention; a global from an include gets " (in
        // util.qn)" added, for example.
        if (m.unit == 0) return "";
        return " (in " + fs::path(units[m.unit].path).filename().string() + ")";
    };
    std::string text;
    // Resolve sets the pointers that belong to a kind: function for parameters, locals and
    // functions, plugin and knownName for theirs. A case must read just those of its own kind,
    // since the rest are null.
    switch (m.kind) {
        case Meaning::Kind::PARAMETER:
            text = Code(m.declaration->type + " " + name) + "\n\nparameter of `" +
                   m.function->head.name + "`";
            break;
        case Meaning::Kind::LOCAL:
            text = Code(m.declaration->type + " " + name) + "\n\nlocal variable of `" +
                   m.function->head.name + "`";
            break;
        case Meaning::Kind::GLOBAL:
            text = Code(m.declaration->type + " " + name) + "\n\nglobal variable" + where();
            break;
        case Meaning::Kind::FUNCTION:
            text = Code(m.function->Signature()) + "\n\nfunction" + where();
            break;
        case Meaning::Kind::PLUGIN:
            text = Code(PluginSignature(*m.plugin)) + "\n\nfunction of the plug-in library `" +
                   m.plugin->library + "`";
            break;
        case Meaning::Kind::KNOWN:
            if (m.knownName->kind == KnownName::Kind::FUNCTION) {
                text = Code(m.knownName->signature) + "\n\nbuilt-in function";
            } else if (m.knownName->kind == KnownName::Kind::TYPE) {
                text = Code(name) + "\n\ntype";
                // The type words can also be called as conversions, so the hover shows that form
                // too.
                if (name == "num") text += "; `num(str s)` reads a number from a text";
                if (name == "str") text += "; `str(num n)` writes a number as text";
            } else {
                text = Code(name) + "\n\nkeyword";
            }
            break;
        case Meaning::Kind::NONE:
            return nullptr;
    }
    return {{"contents", {{"kind", "markdown"}, {"value", text}}},
            {"range", Range(d.text, d.lines, word->start, word->end)}};
}

Json Server::Completion(const Json& params) {
    Document& d = DocumentOf(params);
    const size_t offset = OffsetOf(d, params);
    Json items = Json::array();
    // Nothing is offered inside comments, strings and directive lines. The reply is an empty list,
    // not null.
    if (InCommentOrString(d.text, offset) || d.Read().DirectiveAt(offset))
        return {{"isIncomplete", false}, {"items", items}};
    std::set<std::string> taken;
    const auto add = [&](const std::string& label, int kind, const std::string& detail) {
        // The first entry under a label wins, so the order of the calls below is the order of
        // precedence: a parameter hides a global, and a function of the program hides a built-in
        // of the same name.
        if (label.empty() || !taken.insert(label).second) return;
        Json item = {{"label", label}, {"kind", kind}};
        if (!detail.empty()) item["detail"] = detail;
        items.push_back(std::move(item));
    };
    const std::vector<Unit> units = Closure(d);
    const Outline& outline = units[0].outline;
    // The enclosing function's names, declared before the cursor.
    if (const FunctionOutline* f = outline.FunctionAt(offset)) {
        for (const Declaration& p : f->params) add(p.name, ITEM_VARIABLE, p.type);
        for (const Declaration& l : f->locals) {
            // A name that ends right at the cursor counts as declared; one further down the
            // function is left out.
            if (l.nameEnd <= offset) add(l.name, ITEM_VARIABLE, l.type);
        }
    }
    for (const Declaration& g : outline.globals) {
        if (g.nameEnd <= offset) add(g.name, ITEM_VARIABLE, g.type);
    }
    // Starts at 1, as the document's own globals were added above. No offset is compared here,
    // because the cursor's offset has no meaning in another file.
    for (size_t i = 1; i < units.size(); ++i) {
        for (const Declaration& g : units[i].outline.globals) add(g.name, ITEM_VARIABLE, g.type);
    }
    // Functions may be called before their definition.
    for (const Unit& u : units) {
        for (const FunctionOutline& f : u.outline.functions)
            add(f.head.name, ITEM_FUNCTION, f.Signature());
    }
    for (const PluginFunction& p : PluginsOf(d.uri))
        add(p.name, ITEM_FUNCTION, PluginSignature(p) + "  [" + p.library + "]");
    // Added last, so that names of the program and its plug-ins take precedence over the
    // language's own.
    for (const KnownName& k : known) {
        if (k.kind == KnownName::Kind::FUNCTION)
            add(k.name, ITEM_FUNCTION, k.signature);
        else
            add(k.name, k.kind == KnownName::Kind::TYPE ? ITEM_CLASS : ITEM_KEYWORD, "");
    }
    return {{"isIncomplete", false}, {"items", items}};
}

static Meaning Resolve(const std::vector<Server::Unit>& units, size_t offset,
                       const std::string& name, bool call, const std::vector<KnownName>& known,
                       const std::vector<PluginFunction>& plugins) {
    Meaning m;
    // Searches the units in order, so a function of the document is preferred to one from an
    // include. On success it fills m and returns true.
    const auto function = [&]() {
        for (size_t u = 0; u < units.size(); ++u) {
            for (const FunctionOutline& f : units[u].outline.functions) {
                if (f.head.name != name) continue;
                m.kind = Meaning::Kind::FUNCTION;
                m.unit = u;
                m.function = &f;
                m.declaration = &f.head;
                return true;
            }
        }
        return false;
    };
    // The "(" decides between a function and a variable of the same name: with both called f,
    // "f(1)" means the function and a bare "f" the variable. A call that matches no function goes
    // on to the tests below.
    if (call && function()) return m;
    // offset belongs to the document, so only units[0] can hold the enclosing function.
    if (const FunctionOutline* f = units[0].outline.FunctionAt(offset)) {
        if (const Declaration* p = FindIn(f->params, name)) {
            m.kind = Meaning::Kind::PARAMETER;
            m.declaration = p;
            m.function = f;
            return m;
        }
        if (const Declaration* l = FindIn(f->locals, name)) {
            m.kind = Meaning::Kind::LOCAL;
            m.declaration = l;
            m.function = f;
            return m;
        }
    }
    for (size_t u = 0; u < units.size(); ++u) {
        if (const Declaration* g = FindIn(units[u].outline.globals, name)) {
            m.kind = Meaning::Kind::GLOBAL;
            m.unit = u;
            m.declaration = g;
            return m;
        }
    }
    // For a bare name functions come after the variables; for a call they were already tried
    // above.
    if (!call && function()) return m;
    for (const PluginFunction& p : plugins) {
        if (p.name == name) {
            m.kind = Meaning::Kind::PLUGIN;
            m.plugin = &p;
            return m;
        }
    }
    for (const KnownName& k : known) {
        if (k.name == name) {
            m.kind = Meaning::Kind::KNOWN;
            m.knownName = &k;
            return m;
        }
    }
    // Still NONE: the name is unknown, Definition and Hover answer null.
    return m;
}

// The checker thread.

void Server::Queue(Job job) {
    std::lock_guard<std::mutex> hold(queueLock);
    // Once the server is stopping the thread takes no more jobs, so new ones are dropped.
    if (stopping) return;
    const std::string uri = job.uri;
    // The running check is of an older state of this document and its result would be out of date.
    // checking is compared under the lock, so the check of another document is not cancelled by
    // mistake.
    if (checking == uri) cancel.store(true);
    // order holds the turn and jobs the newest content. If versions 4, 5 and 6 of a document
    // arrive while another is checked, it stands in order once, in its first place, and jobs holds
    // version 6.
    if (jobs.find(uri) == jobs.end()) order.push_back(uri);
    jobs[uri] = std::move(job);
    queued.notify_one();
}

// May be called more than once: "shutdown", the end of Run and the destructor all come here. The
// joinable test makes later calls, and calls before Initialize, pass without waiting.
void Server::StopChecker() {
    {
        // The block ends before the join because CheckLoop needs queueLock to finish; joining with
        // the lock held would wait forever.
        std::lock_guard<std::mutex> hold(queueLock);
        stopping = true;
        // Asks a running check to stop, so that the join need not wait for its time limit.
        cancel.store(true);
        queued.notify_one();
    }
    if (checkThread.joinable()) checkThread.join();
}

void Server::CheckLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(queueLock);
            // The condition is tested before sleeping and after each wake-up, so a job queued
            // earlier is not missed and a spurious wake-up does nothing.
            queued.wait(hold, [this] { return stopping || !order.empty(); });
            // Jobs still waiting are dropped; the client is leaving and needs no more diagnostics.
            if (stopping) return;
            const std::string uri = order.front();
            order.pop_front();
            job = std::move(jobs[uri]);
            jobs.erase(uri);
            checking = uri;
            // Cleared under the same lock that set checking. A cancel meant for an earlier check
            // is gone, while a newer text that arrives from here on sets it again for this one.
            // StopChecker's cancel cannot be lost here, since stopping was tested under this lock.
            cancel.store(false);
        }
        if (job.close) {
            Publish(job, CheckResult());
        } else {
            const CheckResult result = checker->Check(job.path, job.text, cancel);
            // A cancelled check was overtaken by a newer job or by the end of the server, so the
            // diagnostics already shown stay until the next result.
            if (!result.cancelled) Publish(job, result);
        }
        std::lock_guard<std::mutex> hold(queueLock);
        // Without this, a job queued for this document while the thread is idle would be taken for
        // an interruption of a running check.
        checking.clear();
    }
}

// Runs on the checker thread and works from the job's copies, not from the open documents. Reports
// are grouped by file, because a publishDiagnostics message replaces everything shown for its URI;
// sending them one by one would leave just the last.
void Server::Publish(const Job& job, const CheckResult& result) {
    std::map<std::string, Json> byUri;
    std::map<std::string, std::pair<std::string, LineIndex>> texts;
    // Reads each file once per call and keeps it with its line index. The references stay valid
    // because std::map does not move its entries. The document's text comes from the job, so
    // positions fit the version that was checked.
    const auto textOf = [&](const std::string& uri,
                            const std::string& path) -> const std::pair<std::string, LineIndex>& {
        auto found = texts.find(uri);
        if (found != texts.end()) return found->second;
        std::string text;
        if (uri == job.uri)
            text = job.text;
        else
            ReadFile(path, text, MAX_INCLUDED_BYTES);
        // Built before the text is moved into the map on the next line.
        LineIndex lines(text);
        return texts.emplace(uri, std::make_pair(std::move(text), std::move(lines))).first->second;
    };
    // A line's range: from its first character that is not blank to its end.
    const auto lineRange = [&](const std::string& uri, const std::string& path, int line) {
        const auto& [text, lines] = textOf(uri, path);
        const int at = line >= 1 ? line - 1 : 0;
        size_t start = lines.LineStart(at), end = lines.LineEnd(text, at);
        while (start < end && (text[start] == ' ' || text[start] == '\t')) start++;
        // A line past the end of the text, as when the file has changed since, gets an empty range
        // at the end.
        if (at >= lines.Lines()) start = end = text.size();
        return Range(text, lines, start, end);
    };
    if (!job.close) {
        for (const Finding& f : result.findings) {
            // A report that names no file is shown in the document, so that it is not lost.
            const bool own = f.path.empty() || f.path == job.path;
            const std::string uri = own ? job.uri : UriFromPath(f.path);
            const std::string path = own ? job.path : f.path;
            const Json range = lineRange(uri, path, f.line);
            std::string message = f.message;
            if (!f.detail.empty()) message += "\n" + f.detail;
            Json diagnostic = {{"range", range},
                               {"severity", f.timedOut ? SEVERITY_WARNING : SEVERITY_ERROR},
                               {"code", f.code},
                               {"source", "qn"},
                               {"message", message},
                               {"data",
                                {{"file", f.path.empty() ? Json() : Json(f.path)},
                                 {"line", f.line < 1 ? Json() : Json(f.line)},
                                 {"code", f.code},
                                 {"message", f.message},
                                 {"detail", f.detail.empty() ? Json() : Json(f.detail)}}}};
            // The entry is created as null at its first use, and push_back turns it into an array.
            byUri[uri].push_back(diagnostic);
            // The document shows where its include leads to the report.
            if (!own && f.includeLine >= 1) {
                // The message reads "in the included file util.qn:12: ..." and leaves out the
                // number when the line is unknown. relatedInformation links to the place itself,
                // so the user can jump there from the include line.
                Json pointer = {
                    {"range", lineRange(job.uri, job.path, f.includeLine)},
                    {"severity", SEVERITY_ERROR},
                    {"code", f.code},
                    {"source", "qn"},
                    {"message", "in the included file " + fs::path(f.path).filename().string() +
                                    (f.line >= 1 ? ":" + std::to_string(f.line) : "") + ": " +
                                    message},
                    {"relatedInformation",
                     Json::array({{{"location", {{"uri", uri}, {"range", range}}},
                                   {"message", f.message}}})}};
                byUri[job.uri].push_back(pointer);
            }
        }
        // A check without reports for the document still sends an empty list, which removes the
        // marks of the check before.
        if (byUri.find(job.uri) == byUri.end()) byUri[job.uri] = Json::array();
    }
    std::set<std::string> previous;
    {
        std::lock_guard<std::mutex> hold(checkedLock);
        Checked& state = checked[job.uri];
        // Saved before it is overwritten: it tells which files showed reports from this document
        // until now.
        previous = state.published;
        state.published.clear();
        for (const auto& entry : byUri) state.published.insert(entry.first);
        state.plugins = result.plugins;
        state.files = result.files;
        // Comes last because state refers to the entry that goes here.
        if (job.close) checked.erase(job.uri);
    }
    // URIs that had diagnostics from this document before and have none now.
    for (const std::string& uri : previous) {
        // If the last check reported in main.qn and util.qn and this one just in main.qn, util.qn
        // gets an empty list, or its marks would stay. On a close byUri starts empty, so the files
        // marked before are cleared.
        if (byUri.find(uri) == byUri.end()) byUri[uri] = Json::array();
    }
    for (auto& [uri, diagnostics] : byUri) {
        if (diagnostics.is_null()) diagnostics = Json::array();
        Json params = {{"uri", uri}, {"diagnostics", diagnostics}};
        // The version belongs to the document's text alone, so other files are sent without one,
        // and so is a closed document.
        if (uri == job.uri && !job.close) params["version"] = job.version;
        Send({{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", params}});
    }
}

}  // namespace qn_lsp
