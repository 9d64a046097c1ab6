/*
 * Wraps SQLite's unicode61 tokenizer as an FTS5 tokenizer. registerOn finds unicode61 and stores
 * it in a Module; xCreate then makes an Instance of it, and xTokenize runs it with refineToken in
 * place of the caller's callback. refineToken folds tokens beyond ASCII and lets a Refiner cut
 * them up, and the pieces go on to the real callback. The Tokenizer class looks the registered
 * tokenizer up again and gathers its tokens in a list, so it needs registerOn to have run on that
 * connection first.
 */
#include "platform/SearchTokenizer.h"

#include <sqlite3.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uchar.h>

#include <string>

namespace wf::SearchTokenizer {

namespace {

using TokenCallback = int (*)(void* ctx, int flags, const char* token, int size, int start, int end);

// What is registered once per connection: SQLite's own unicode61, found on
// that connection, which every "wf" instance wraps.
struct Module {
    fts5_tokenizer inner{};
    void* innerContext = nullptr;
};

// What FTS5 holds as an opaque Fts5Tokenizer pointer. It owns inner but only borrows module, which
// the registration owns.
struct Instance {
    Module* module = nullptr;
    Fts5Tokenizer* inner = nullptr;
};

// Asked only after isTokenCharacter, so punctuation inside these blocks, such as the katakana
// middle dot, never gets here. Half-width katakana need no range of their own, because folding has
// normally turned them into the ordinary ones.
bool isPairedScript(UChar32 c)
{
    return (c >= 0x3040 && c <= 0x30FF)      // Hiragana, Katakana
        || (c >= 0x31F0 && c <= 0x31FF)      // Katakana extensions
        || (c >= 0x3400 && c <= 0x4DBF)      // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF)      // CJK unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)      // CJK compatibility ideographs
        || (c >= 0x1100 && c <= 0x11FF)      // Hangul Jamo
        || (c >= 0x3130 && c <= 0x318F)      // Hangul compatibility Jamo
        || (c >= 0xAC00 && c <= 0xD7AF)      // Hangul syllables
        || (c >= 0x20000 && c <= 0x3FFFF)    // CJK extensions B and later
        || c == 0x3005 || c == 0x3006;       // iteration and closing marks
}

// unicode61 has applied such a test already, but folding can bring in other characters: "½" is a
// number and folds to "1⁄2", whose fraction slash is a symbol, so refine sends "1" and "2".
bool isTokenCharacter(UChar32 c)
{
    // The same classes as unicode61: letters, numbers, private use.
    const int8_t type = u_charType(c);
    switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_PRIVATE_USE_CHAR:
        return true;
    default:
        return false;
    }
}

// Carries the real callback through unicode61 and cuts one folded token into pieces. Every piece
// is reported with the start and end of the whole source token, since folding and cutting keep no
// byte positions of their own. rc holds the callback's last answer, and anything but SQLITE_OK
// stops further sending.
struct Refiner {
    void* ctx = nullptr;
    TokenCallback sink = nullptr;
    int flags = 0;
    int start = 0;
    int end = 0;
    std::string utf8;
    int rc = SQLITE_OK;

    void send(const UChar* text, int32_t size)
    {
        if (rc != SQLITE_OK || size <= 0)
            return;
        // A UTF-16 unit needs at most three bytes of UTF-8, and a surrogate pair four for its two
        // units, so this always has room. The string is kept between pieces to save allocations.
        utf8.resize(size_t(size) * 3 + 4);
        int32_t n = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strToUTF8(utf8.data(), int32_t(utf8.size()), &n, text, size, &err);
        // A piece that cannot be converted is left out, and the rest of the token goes on.
        if (U_FAILURE(err) || n <= 0)
            return;
        rc = sink(ctx, flags, utf8.data(), n, start, end);
    }

    // A run of paired-script characters: each overlapping pair, or the one
    // character of a run of one.
    void sendPairs(const UChar* text, int32_t size)
    {
        int32_t first = 0;
        U16_FWD_1(text, first, size);
        // One step already reaches the end, so the run is a single character.
        if (first >= size) {
            send(text, size);
            return;
        }
        int32_t at = 0;
        while (at < size && rc == SQLITE_OK) {
            int32_t next = at;
            U16_FWD_1(text, next, size);
            // The last character has no partner and was sent in the pair before. Four characters
            // of one unit each give the pairs 0-2, 1-3 and 2-4; at 3 next reaches 4 and the loop
            // ends.
            if (next >= size)
                break;
            int32_t after = next;
            U16_FWD_1(text, after, size);
            send(text + at, after - at);
            // Moves on by one character, not one unit, so a surrogate pair is never split.
            at = next;
        }
    }

    // Cuts the text wherever a separator stands or the kind of script changes. In "abc東京1" the
    // runs are 0-3, 3-5 and 5-6, sent as "abc", "東京" and "1".
    void refine(const UChar* text, int32_t size)
    {
        int32_t runStart = 0;
        bool runPaired = false;
        int32_t i = 0;
        auto flush = [&](int32_t runEnd) {
            if (runEnd > runStart) {
                if (runPaired)
                    sendPairs(text + runStart, runEnd - runStart);
                else
                    send(text + runStart, runEnd - runStart);
            }
        };
        while (i < size && rc == SQLITE_OK) {
            const int32_t at = i;
            UChar32 c = 0;
            U16_NEXT(text, i, size, c);
            if (!isTokenCharacter(c)) {
                flush(at);
                // i is already past the separator, so the next run starts behind it.
                runStart = i;
                runPaired = false;
                continue;
            }
            const bool paired = isPairedScript(c);
            // An empty run has no kind yet: its first character only sets runPaired.
            if (at > runStart && paired != runPaired) {
                flush(at);
                runStart = at;
            }
            runPaired = paired;
        }
        // Sends the run that reaches the end of the text. After a failed callback this does
        // nothing, as send checks rc first.
        flush(size);
    }
};

// The callback unicode61 calls for each of its tokens; ctx is the Refiner of xTokenize, and the
// result goes back to unicode61.
int refineToken(void* ctx, int flags, const char* token, int size, int start, int end)
{
    auto* r = static_cast<Refiner*>(ctx);
    bool ascii = true;
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(token[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return r->sink(r->ctx, flags, token, size, start, end);

    UErrorCode err = U_ZERO_ERROR;
    // Each UTF-16 unit comes from at least one byte of UTF-8, so size units are enough, with one
    // more for the terminator.
    std::u16string wide(size_t(size) + 1, u'\0');
    int32_t wideSize = 0;
    u_strFromUTF8Lenient(reinterpret_cast<UChar*>(wide.data()), int32_t(wide.size()), &wideSize, token, size, &err);
    if (U_FAILURE(err))
        return r->sink(r->ctx, flags, token, size, start, end);

    // ICU owns this shared instance; it must not be closed.
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&err);
    std::u16string folded;
    if (fold && U_SUCCESS(err)) {
        const auto* src = reinterpret_cast<const UChar*>(wide.data());
        // Text that folding would leave unchanged is copied without the cost of normalizing it.
        if (unorm2_isNormalized(fold, src, wideSize, &err) && U_SUCCESS(err)) {
            folded.assign(wide.data(), size_t(wideSize));
        } else {
            // ICU functions return at once when handed an error code that already holds a failure.
            err = U_ZERO_ERROR;
            folded.resize(size_t(wideSize) * 4 + 8);
            const int32_t n = unorm2_normalize(fold, src, wideSize, reinterpret_cast<UChar*>(folded.data()),
                                               int32_t(folded.size()), &err);
            // Text that outgrows the buffer also ends here and goes on unfolded.
            if (U_FAILURE(err))
                folded.assign(wide.data(), size_t(wideSize));
            else
                folded.resize(size_t(n));
        }
    } else {
        folded.assign(wide.data(), size_t(wideSize));
    }

    r->flags = flags;
    r->start = start;
    r->end = end;
    r->refine(reinterpret_cast<const UChar*>(folded.data()), int32_t(folded.size()));
    const int rc = r->rc;
    // The same Refiner serves the next token, which must start without an old error.
    r->rc = SQLITE_OK;
    return rc;
}

// Options written after the tokenizer's name in a table definition are ignored; unicode61 always
// gets the pair below.
int xCreate(void* context, const char** /*args*/, int /*argCount*/, Fts5Tokenizer** out)
{
    auto* module = static_cast<Module*>(context);
    const char* args[] = {"remove_diacritics", "2"};
    Fts5Tokenizer* inner = nullptr;
    const int rc = module->inner.xCreate(module->innerContext, args, 2, &inner);
    if (rc != SQLITE_OK)
        return rc;
    auto* instance = new Instance{module, inner};
    *out = reinterpret_cast<Fts5Tokenizer*>(instance);
    return SQLITE_OK;
}

void xDelete(Fts5Tokenizer* tokenizer)
{
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    if (!instance)
        return;
    // Goes before the instance is deleted, as both pointers are read from it.
    if (instance->inner)
        instance->module->inner.xDelete(instance->inner);
    delete instance;
}

// The Refiner lives on the stack for this one call, which is enough because unicode61 calls
// refineToken before it returns.
int xTokenize(Fts5Tokenizer* tokenizer, void* ctx, int flags, const char* text, int size, TokenCallback sink)
{
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    Refiner refiner;
    refiner.ctx = ctx;
    refiner.sink = sink;
    return instance->module->inner.xTokenize(instance->inner, &refiner, flags, text, size, refineToken);
}

// FTS5 calls this when it drops the registration, so the Module outlives every Instance that
// points to it.
void destroyModule(void* context)
{
    delete static_cast<Module*>(context);
}

// The token has no terminating zero, so its size must be passed along.
int collect(void* ctx, int /*flags*/, const char* token, int size, int /*start*/, int /*end*/)
{
    static_cast<QStringList*>(ctx)->append(QString::fromUtf8(token, size));
    return SQLITE_OK;
}

} // namespace

bool registerOn(sqlite3* db)
{
    fts5_api* api = fts5Api(db);
    if (!api || api->iVersion < 2)
        return false;
    auto* module = new Module;
    if (api->xFindTokenizer(api, "unicode61", &module->innerContext, &module->inner) != SQLITE_OK) {
        delete module;
        return false;
    }
    fts5_tokenizer wrapper{xCreate, xDelete, xTokenize};
    // From here on FTS5 owns the module if the call succeeds; on failure it is still ours to
    // delete.
    if (api->xCreateTokenizer(api, kName, module, &wrapper, destroyModule) != SQLITE_OK) {
        delete module;
        return false;
    }
    return true;
}

QStringList tokenize(sqlite3* db, const QString& text)
{
    return Tokenizer(db).tokenize(text);
}

// Keeps the function table beside the instance, because the instance can only be used and deleted
// through it.
struct Tokenizer::Made {
    fts5_tokenizer tokenizer{};
    Fts5Tokenizer* instance = nullptr;
};

// Any failed step leaves m_made null, and tokenize then gives an empty list.
Tokenizer::Tokenizer(sqlite3* db)
{
    fts5_api* api = fts5Api(db);
    if (!api)
        return;
    void* context = nullptr;
    fts5_tokenizer tokenizer{};
    if (api->xFindTokenizer(api, kName, &context, &tokenizer) != SQLITE_OK)
        return;
    Fts5Tokenizer* instance = nullptr;
    // No arguments are needed, since xCreate above does not read them.
    if (tokenizer.xCreate(context, nullptr, 0, &instance) != SQLITE_OK)
        return;
    m_made = new Made{tokenizer, instance};
}

Tokenizer::~Tokenizer()
{
    if (m_made)
        m_made->tokenizer.xDelete(m_made->instance);
    delete m_made;
}

QStringList Tokenizer::tokenize(const QString& text) const
{
    QStringList tokens;
    if (!m_made)
        return tokens;
    // A named variable, because the bytes must stay alive through the whole xTokenize call.
    const QByteArray utf8 = text.toUtf8();
    m_made->tokenizer.xTokenize(m_made->instance, &tokens, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
                                collect);
    return tokens;
}

// FTS5 hands out its interface through an SQL function: the address of api is bound as a pointer,
// and stepping the statement writes to it. Without FTS5 there is no such function and preparing
// fails.
fts5_api* fts5Api(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    // The type name must be exactly this one, or FTS5 does not take the pointer and api stays
    // null.
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

} // namespace wf::SearchTokenizer
