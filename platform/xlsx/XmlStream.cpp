#include "XmlStream.h"

#include "CellRef.h"
#include "ZipPackage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <optional>

namespace zared::xlsx {

// ---------------------------------------------------------------- sources

namespace {

class BytesSource : public XmlSource {
public:
    explicit BytesSource(QByteArray data)
        : data_(std::move(data))
    {
    }
    qint64 read(char* to, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, data_.size() - at_);
        std::memcpy(to, data_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }

private:
    QByteArray data_;
    qint64 at_ = 0;
};

class FileSource : public XmlSource {
public:
    explicit FileSource(const QString& path)
        : file_(path)
    {
        if (path.isEmpty() || !file_.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Не удается прочитать файл \"%1\"").arg(path));
    }
    qint64 read(char* to, qint64 max) override
    {
        const qint64 n = file_.read(to, max);
        if (n < 0)
            throw Error(QStringLiteral("Не удается прочитать файл \"%1\"").arg(file_.fileName()));
        return n;
    }

private:
    QFile file_;
};

} // namespace

std::unique_ptr<XmlSource> bytesSource(QByteArray data)
{
    return std::make_unique<BytesSource>(std::move(data));
}

std::unique_ptr<XmlSource> fileSource(const QString& path)
{
    return std::make_unique<FileSource>(path);
}

// ---------------------------------------------------------------- the bounds

namespace {

// What libxml2's tree of a document costs: a node for every element, text, comment,
// instruction and CDATA section, an attribute and the node of its value for every attribute,
// each a block of the allocator; a copy of every text or value longer than what a node holds
// itself; the document's size once more for what grows in pieces; and the dictionary of names.
constexpr qint64 blockBytes(qint64 n) { return std::max<qint64>(32, (n + 8 + 15) / 16 * 16); }
constexpr qint64 kNodeBytes = blockBytes(sizeof(xmlNode));
constexpr qint64 kAttributeBytes = blockBytes(sizeof(xmlAttr)) + kNodeBytes;
constexpr qsizetype kInlineText = 2 * sizeof(void*) - 1; // what a node holds itself (XML_PARSE_COMPACT)
constexpr qint64 kDictionaryEntryBytes = 48;
// The parser shares a run of blanks between elements shorter than this in its dictionary.
constexpr qsizetype kSharedBlankRun = 60;
// Names are kept for the count of different ones up to this length; libxml2 refuses longer
// names itself.
constexpr qsizetype kNameKept = 50000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bounds, checked on the text as it comes, a piece at a time, before the parser sees it:
// what libxml2 would spend time far beyond linear on (entity expansion, thousands of
// attributes of one element, millions of different names) never reaches it. The text is
// followed only as far as the bounds need: markup, the values of attributes, comments,
// instructions and CDATA sections; everything else is the parser's to judge.
class XmlBounds {
public:
    XmlBounds(const QString& what, qint64 treeBound)
        : what_(what)
        , treeBound_(treeBound)
    {
    }

    // Throws Error when the piece passes a bound. With `kept`, the piece is appended to it
    // without its comments and processing instructions (the declaration at the start stays).
    void feed(const char* p, qsizetype n, QByteArray* kept = nullptr)
    {
        kept_ = kept;
        keepFrom_ = 0;
        const qint64 before = bytes_;
        bytes_ += n;
        qsizetype i = 0;
        while (i < n) {
            switch (state_) {
            case State::Start:
                if (isBlank(p[i])) {
                    ++i;
                    break;
                }
                if (p[i] != '<')
                    throw Error(malformed());
                beginMarkup(p, i, before + i == 0);
                ++i;
                break;
            case State::Text: {
                const char* lt = static_cast<const char*>(std::memchr(p + i, '<', size_t(n - i)));
                const qsizetype end = lt ? lt - p : n;
                text(p + i, end - i);
                i = end;
                if (lt) {
                    endText();
                    beginMarkup(p, i, false);
                    ++i;
                }
                break;
            }
            case State::Lt:
                markup(p, i);
                ++i;
                break;
            case State::Name: {
                const char c = p[i];
                if (endsName(c)) {
                    startTag();
                    state_ = State::Attributes;
                    break; // c is looked at again in its new state
                }
                if (name_.size() < kNameKept)
                    name_ += c;
                ++i;
                break;
            }
            case State::Attributes: {
                const char c = p[i++];
                if (isBlank(c))
                    break;
                if (c == '>') {
                    openElement();
                    state_ = State::Text;
                } else if (c == '/') {
                    state_ = State::Slash;
                } else if (c == '<' || c == '=' || c == '"' || c == '\'') {
                    throw Error(malformed());
                } else {
                    attribute_.clear();
                    attribute_ += c;
                    state_ = State::AttributeName;
                }
                break;
            }
            case State::Slash:
                if (p[i++] != '>')
                    throw Error(malformed());
                state_ = State::Text;
                break;
            case State::AttributeName: {
                const char c = p[i];
                if (isBlank(c) || c == '=') {
                    distinct(names_, attribute_, &XmlBounds::tooManyNames);
                    state_ = State::BeforeEquals;
                    break;
                }
                if (c == '>' || c == '/' || c == '<')
                    throw Error(malformed());
                if (attribute_.size() < kNameKept)
                    attribute_ += c;
                ++i;
                break;
            }
            case State::BeforeEquals: {
                const char c = p[i++];
                if (c == '=')
                    state_ = State::BeforeValue;
                else if (!isBlank(c))
                    throw Error(malformed());
                break;
            }
            case State::BeforeValue: {
                const char c = p[i++];
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    length_ = 0;
                    state_ = State::Value;
                } else if (!isBlank(c)) {
                    throw Error(malformed());
                }
                break;
            }
            case State::Value: {
                const char* q = static_cast<const char*>(std::memchr(p + i, quote_, size_t(n - i)));
                const qsizetype end = q ? q - p : n;
                length_ += end - i;
                if (length_ > kMaxXmlTextBytes)
                    throw Error(tooLong());
                i = end;
                if (q) {
                    ++i;
                    value();
                    state_ = State::Attributes;
                }
                break;
            }
            case State::EndTag:
                if (p[i++] == '>') {
                    --depth_;
                    state_ = State::Text;
                }
                break;
            case State::Comment:
            case State::Instruction:
            case State::CData:
                i = section(p, i, n);
                break;
            }
        }
        if (!kept_)
            return;
        if (state_ == State::Lt)
            held_.append(p + keepFrom_, n - keepFrom_); // told apart by what follows
        else if (!dropping_)
            kept_->append(p + keepFrom_, n - keepFrom_);
    }

    // At the end of the text: throws Error when it ends inside markup or holds none, or when
    // its tree would take more than the bound (when one is given).
    void finish()
    {
        if (state_ != State::Text)
            throw Error(malformed());
        endText();
        if (treeBound_ > 0 && tree() > treeBound_)
            throw Error(treeTooLarge());
    }

private:
    enum class State {
        Start, Text, Lt, Name, Attributes, Slash, AttributeName, BeforeEquals, BeforeValue, Value, EndTag, Comment,
        Instruction, CData
    };

    static bool endsName(char c) { return isBlank(c) || c == '>' || c == '/' || c == '<' || c == '='; }

    // A "<" at position i of the piece: what it opens is told by what follows.
    void beginMarkup(const char* p, qsizetype i, bool first)
    {
        if (kept_ && !dropping_)
            kept_->append(p + keepFrom_, i - keepFrom_);
        keepFrom_ = i;
        declaration_ = first;
        state_ = State::Lt;
        lt_.clear();
    }

    // The markup is known: kept as it stands, or left out up to its end.
    void decided(bool keep)
    {
        if (!kept_)
            return;
        if (keep)
            kept_->append(held_);
        dropping_ = !keep;
        held_.clear();
    }

    // The character at position i after a "<", until what follows is known.
    void markup(const char* p, qsizetype i)
    {
        const char c = p[i];
        lt_ += c;
        if (lt_.size() == 1) {
            if (c == '/') {
                state_ = State::EndTag;
                decided(true);
            } else if (c == '?') {
                enterSection(State::Instruction);
                // The declaration at the start stays; any other instruction tells the
                // programs nothing.
                decided(declaration_);
            } else if (c == '!') {
                // decided by what follows
            } else if (endsName(c) || static_cast<unsigned char>(c) < 0x20) {
                throw Error(malformed());
            } else {
                name_ = lt_;
                state_ = State::Name;
                decided(true);
            }
            return;
        }
        static const QByteArray comment = "!--";
        static const QByteArray cdata = "![CDATA[";
        if (lt_ == comment) {
            enterSection(State::Comment);
            decided(false);
        } else if (lt_ == cdata) {
            enterSection(State::CData);
            decided(true);
        } else if (!comment.startsWith(lt_) && !cdata.startsWith(lt_))
            throw Error(QStringLiteral("Файл \"%1\" содержит объявление типа документа или сущностей (<!DOCTYPE, "
                                       "<!ENTITY); такие файлы не принимаются")
                            .arg(what_));
    }

    void enterSection(State s)
    {
        state_ = s;
        length_ = 0;
        matched_ = 0;
    }

    // A comment, instruction or CDATA section from position i: the position after what of it
    // the piece holds.
    qsizetype section(const char* p, qsizetype i, qsizetype n)
    {
        const char mark = state_ == State::Comment ? '-' : state_ == State::CData ? ']' : '?';
        const int marks = state_ == State::Instruction ? 1 : 2;
        while (i < n) {
            const char c = p[i++];
            ++length_;
            if (c == '>' && matched_ >= marks) {
                if (state_ == State::CData && length_ - 3 > kMaxXmlTextBytes)
                    throw Error(tooLong());
                node(length_);
                state_ = State::Text;
                if (dropping_) {
                    dropping_ = false;
                    keepFrom_ = i;
                }
                return i;
            }
            matched_ = c == mark ? std::min(matched_ + 1, marks) : 0;
        }
        if (state_ == State::CData && length_ - 3 > kMaxXmlTextBytes)
            throw Error(tooLong());
        return i;
    }

    void startTag()
    {
        ++nodes_;
        attributes_ = 0;
        distinct(names_, name_, &XmlBounds::tooManyNames);
    }

    void openElement()
    {
        if (++depth_ > kMaxXmlDepth)
            throw Error(QStringLiteral("Файл \"%1\": вложенность элементов больше %2 уровней").arg(what_).arg(kMaxXmlDepth));
    }

    void value()
    {
        ++attributeCount_;
        if (length_ > kInlineText)
            copies_ += blockBytes(length_ + 1);
        if (++attributes_ > kMaxXmlAttributes)
            throw Error(QStringLiteral("Файл \"%1\": у элемента \"%2\" больше %3 атрибутов")
                            .arg(what_, QString::fromUtf8(name_.left(64)))
                            .arg(kMaxXmlAttributes));
    }

    // Text between two pieces of markup, a part at a time.
    void text(const char* p, qsizetype n)
    {
        if (n == 0)
            return;
        textLength_ += n;
        if (textLength_ > kMaxXmlTextBytes)
            throw Error(tooLong());
        if (!blankRun_)
            return;
        if (textLength_ >= kSharedBlankRun) {
            blankRun_ = false;
            return;
        }
        for (qsizetype k = 0; k < n; ++k)
            if (!isBlank(p[k])) {
                blankRun_ = false;
                return;
            }
        blanks_.append(p, n);
    }

    void endText()
    {
        if (textLength_ > 0) {
            node(textLength_);
            if (blankRun_ && textLength_ > kInlineText && textLength_ < kSharedBlankRun)
                distinct(blankRuns_, blanks_, &XmlBounds::tooManyBlankRuns);
        }
        textLength_ = 0;
        blankRun_ = true;
        blanks_.clear();
    }

    // A node whose own text is `length` bytes long.
    void node(qint64 length)
    {
        ++nodes_;
        if (length > kInlineText)
            copies_ += blockBytes(length + 1);
    }

    // Adds the string to the set of different ones, which the parser's dictionary holds once
    // each; past the bound, the refusal `message` gives.
    void distinct(QSet<QByteArray>& set, const QByteArray& s, QString (XmlBounds::*message)() const)
    {
        if (set.contains(s))
            return;
        set.insert(s);
        dictionary_ += s.size() + 1 + kDictionaryEntryBytes;
        if (set.size() > kMaxXmlNames)
            throw Error((this->*message)());
    }

    qint64 tree() const
    {
        return nodes_ * kNodeBytes + attributeCount_ * kAttributeBytes + copies_ + bytes_ + dictionary_;
    }

    static qint64 megabytes(qint64 bytes) { return (bytes + 1024 * 1024 - 1) / (1024 * 1024); }

    QString malformed() const { return QStringLiteral("Неверный формат XML: %1").arg(what_); }
    QString tooLong() const
    {
        return QStringLiteral("Файл \"%1\" содержит текст длиннее %2 байт").arg(what_).arg(kMaxXmlTextBytes);
    }
    QString tooManyNames() const
    {
        return QStringLiteral("Файл \"%1\" содержит больше %2 разных имен элементов и атрибутов").arg(what_).arg(kMaxXmlNames);
    }
    QString tooManyBlankRuns() const
    {
        return QStringLiteral("Файл \"%1\" содержит больше %2 разных промежутков из пробелов между элементами")
            .arg(what_)
            .arg(kMaxXmlNames);
    }
    QString treeTooLarge() const
    {
        return QStringLiteral("Файл \"%1\" не принимается: его %2 элементов и текстов и %3 атрибутов заняли бы при "
                              "разборе около %4 МБ памяти, а на один файл XML допустимо не более %5 МБ")
            .arg(what_)
            .arg(nodes_)
            .arg(attributeCount_)
            .arg(megabytes(tree()))
            .arg(megabytes(treeBound_));
    }

    QString what_;
    qint64 treeBound_;
    State state_ = State::Start;
    // What goes on to the parser (feed with `kept`): the piece's bytes from keepFrom_ not yet
    // given; the markup begun in an earlier piece and not yet told apart; whether a comment or
    // an instruction is being left out; whether the markup begun is the first of the text.
    QByteArray* kept_ = nullptr;
    qsizetype keepFrom_ = 0;
    QByteArray held_;
    bool dropping_ = false;
    bool declaration_ = false;
    QByteArray lt_;        // the characters after "<" while they are being told apart
    QByteArray name_;      // the element's name
    QByteArray attribute_; // an attribute's name
    QByteArray blanks_;    // a run of blanks that the parser would share
    bool blankRun_ = true;
    char quote_ = '"';
    int matched_ = 0;      // characters of a section's end already seen
    qint64 length_ = 0;    // of the value or section being read
    qint64 textLength_ = 0;
    int depth_ = 0;
    int attributes_ = 0;   // of the element being read
    qint64 bytes_ = 0;
    qint64 nodes_ = 0;
    qint64 attributeCount_ = 0;
    qint64 copies_ = 0;     // bytes of the texts and values copied out of the nodes
    qint64 dictionary_ = 0; // bytes of the different names and runs of blanks
    QSet<QByteArray> names_, blankRuns_;
};

// ---------------------------------------------------------------- decoding

// The text of an XML document in UTF-8, a piece at a time, checked against the bounds. Only
// the encodings the exchange and the office formats use are read: UTF-8, windows-1251 and
// UTF-16 with its byte order mark; any other (UTF-7 among them, which would let markup pass
// the bounds unseen) is refused by its name. The bounds hold on the decoded text, which is
// what the parser reads.
class XmlInput {
public:
    // `forStream`: comments and processing instructions are left out of the text handed on
    // (libxml2's reader keeps a run of them whole until the next element).
    XmlInput(std::unique_ptr<XmlSource> source, const QString& what, qint64 treeBound, bool forStream = false)
        : source_(std::move(source))
        , what_(what)
        , bounds_(what, treeBound)
        , forStream_(forStream)
    {
    }

    // The next piece; empty at the end. Throws Error.
    QByteArray next()
    {
        if (!started_)
            start();
        while (!ended_) {
            QByteArray raw;
            if (!head_.isEmpty()) {
                raw = std::move(head_);
                head_.clear();
            } else {
                raw.resize(kPiece);
                raw.resize(qsizetype(source_->read(raw.data(), kPiece)));
                if (raw.isEmpty()) {
                    ended_ = true;
                    bounds_.finish();
                    return {};
                }
            }
            QByteArray utf8;
            if (decoder_) {
                utf8 = QString(decoder_->decode(raw)).toUtf8();
                if (decoder_->hasError())
                    throw Error(QStringLiteral("Файл \"%1\" содержит байты, недопустимые в кодировке %2")
                                    .arg(what_, declared_.isEmpty() ? QStringLiteral("UTF-16") : declared_));
            } else {
                utf8 = std::move(raw);
            }
            if (utf8.isEmpty())
                continue;
            if (!forStream_) {
                bounds_.feed(utf8.constData(), utf8.size());
                return utf8;
            }
            QByteArray kept;
            kept.reserve(utf8.size());
            bounds_.feed(utf8.constData(), utf8.size(), &kept);
            if (!kept.isEmpty())
                return kept;
        }
        return {};
    }

private:
    static constexpr qint64 kPiece = 256 * 1024;

    // Reads the first bytes and decides the encoding.
    void start()
    {
        started_ = true;
        constexpr qsizetype headBytes = 1028;
        head_.resize(headBytes);
        qsizetype got = 0;
        while (got < headBytes) {
            const qint64 n = source_->read(head_.data() + got, headBytes - got);
            if (n <= 0)
                break;
            got += qsizetype(n);
        }
        head_.resize(got);
        const auto at = [&](qsizetype i) { return i < head_.size() ? static_cast<unsigned char>(head_[i]) : 0x100; };
        QStringConverter::Encoding wide = QStringConverter::Utf8;
        qsizetype bom = 0;
        if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            bom = 3;
        } else if ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
                   || (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)) {
            throw Error(refusedEncoding(QStringLiteral("UTF-32")));
        } else if (at(0) == 0xFF && at(1) == 0xFE) {
            wide = QStringConverter::Utf16LE;
            bom = 2;
        } else if (at(0) == 0xFE && at(1) == 0xFF) {
            wide = QStringConverter::Utf16BE;
            bom = 2;
        } else if ((at(0) == 0 && at(1) == '<') || (at(0) == '<' && at(1) == 0)) {
            throw Error(refusedEncoding(QStringLiteral("UTF-16 без метки порядка байтов")));
        }
        const bool sixteen = wide != QStringConverter::Utf8;

        // The declaration, read from the first bytes as they stand.
        const QByteArray head = head_.mid(bom, 1024);
        const QString start = sixteen ? QStringDecoder(wide).decode(head.left(head.size() & ~qsizetype(1)))
                                      : QString::fromLatin1(head);
        if (start.startsWith(QStringLiteral("<?xml"))) {
            static const QRegularExpression encoding(QStringLiteral("^<\\?xml[^>]*?\\sencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
            const QRegularExpressionMatch m = encoding.match(start);
            if (m.hasMatch())
                declared_ = m.captured(2).trimmed();
        }
        const QString name = declared_.toUpper();
        enum { Utf8, Cp1251, Utf16 } kind;
        if (name.isEmpty())
            kind = sixteen ? Utf16 : Utf8;
        else if (name == u"UTF-8" || name == u"UTF8")
            kind = Utf8;
        else if (name == u"WINDOWS-1251" || name == u"CP1251")
            kind = Cp1251;
        else if (name == u"UTF-16" || name == u"UTF-16LE" || name == u"UTF-16BE")
            kind = Utf16;
        else
            throw Error(refusedEncoding(declared_.left(40)));
        // The byte order mark and the declaration must tell the same.
        if ((kind == Utf16) != sixteen || (bom == 3 && kind != Utf8))
            throw Error(refusedEncoding(QStringLiteral("%1 при метке порядка байтов %2")
                                            .arg(declared_.isEmpty() ? QStringLiteral("UTF-8") : declared_.left(40),
                                                 sixteen ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8"))));
        head_.remove(0, bom);
        if (kind == Utf8)
            return;
        decoder_.emplace(kind == Cp1251 ? QStringDecoder("windows-1251") : QStringDecoder(wide));
        if (!decoder_->isValid())
            throw Error(refusedEncoding(declared_));
    }

    QString refusedEncoding(const QString& name) const
    {
        return QStringLiteral("Файл \"%1\" в кодировке %2 не принимается: допустимы UTF-8, windows-1251 и UTF-16 с "
                              "меткой порядка байтов")
            .arg(what_, name);
    }

    std::unique_ptr<XmlSource> source_;
    QString what_;
    XmlBounds bounds_;
    QByteArray head_;
    QString declared_;
    std::optional<QStringDecoder> decoder_;
    bool forStream_;
    bool started_ = false;
    bool ended_ = false;
};

// No DTD loading, no entity substitution, no network. The text is UTF-8 whatever its
// declaration says: it was decoded here when it was not. It is fed in pieces, so that the
// parser keeps none of its own limits on the length of what it looks ahead at (a register of
// long start tags over 10 MB), which the bounds replace.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC;

// The parser's first error, as the messages quote it: ", строка N: "reason"".
QString parserCause(const xmlError* e)
{
    if (!e || !e->message)
        return {};
    return QStringLiteral(", строка %1: \"%2\"").arg(e->line).arg(QString::fromUtf8(e->message).trimmed().left(200));
}

QString declaresDtd(const QString& what)
{
    return QStringLiteral("Файл \"%1\" содержит объявление типа документа или сущностей (<!DOCTYPE, <!ENTITY); такие "
                          "файлы не принимаются")
        .arg(what);
}

} // namespace

// ---------------------------------------------------------------- the reader

struct XmlReader::Impl {
    Impl(std::unique_ptr<XmlSource> source, const QString& what)
        : input(std::move(source), what, 0, true)
        , what(what)
    {
    }
    ~Impl()
    {
        if (reader)
            xmlFreeTextReader(reader);
    }

    // libxml2 asks for text: what the input gives, through a buffer of what is left over.
    static int readText(void* context, char* to, int max)
    {
        auto* self = static_cast<Impl*>(context);
        if (!self->refusal.isEmpty())
            return -1;
        try {
            while (self->at >= self->piece.size()) {
                self->piece = self->input.next();
                self->at = 0;
                if (self->piece.isEmpty())
                    return 0;
            }
        } catch (const Error& e) {
            self->refusal = e.message();
            return -1;
        } catch (const std::exception& e) {
            self->refusal = QString::fromUtf8(e.what());
            return -1;
        }
        const int n = int(std::min<qsizetype>(max, self->piece.size() - self->at));
        std::memcpy(to, self->piece.constData() + self->at, size_t(n));
        self->at += n;
        return n;
    }

    static void error(void* context, xmlErrorPtr e)
    {
        auto* self = static_cast<Impl*>(context);
        if (e && e->level >= XML_ERR_ERROR && self->cause.isEmpty())
            self->cause = parserCause(e);
    }

    [[noreturn]] void fail() const
    {
        if (!refusal.isEmpty())
            throw Error(refusal);
        throw Error(QStringLiteral("Неверный формат XML: %1%2").arg(what, cause));
    }

    XmlInput input;
    QString what;
    QByteArray piece;
    qsizetype at = 0;
    QString refusal; // the bounds' or the source's
    QString cause;   // the parser's
    xmlTextReaderPtr reader = nullptr;
};

XmlReader::XmlReader(std::unique_ptr<XmlSource> source, const QString& what)
    : d(std::make_unique<Impl>(std::move(source), what))
{
    d->reader = xmlReaderForIO(&Impl::readText, nullptr, d.get(), nullptr, "UTF-8", kParseOptions);
    if (!d->reader)
        d->fail();
    xmlTextReaderSetStructuredErrorHandler(d->reader, &Impl::error, d.get());
}

XmlReader::~XmlReader() = default;

void XmlReader::forEach(std::initializer_list<const char*> names, const std::function<void(xmlNodePtr)>& take)
{
    xmlTextReaderPtr r = d->reader;
    int status = xmlTextReaderRead(r);
    while (status == 1) {
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY
            || type == XML_READER_TYPE_ENTITY_REFERENCE)
            throw Error(declaresDtd(d->what));
        if (type == XML_READER_TYPE_ELEMENT) {
            const xmlChar* local = xmlTextReaderConstLocalName(r);
            bool wanted = false;
            for (const char* name : names)
                wanted = wanted || xmlStrcmp(local, BAD_CAST name) == 0;
            if (wanted) {
                const xmlNodePtr node = xmlTextReaderExpand(r);
                if (!node)
                    d->fail();
                take(node);
                // Past the element: the reader frees it on the way.
                status = xmlTextReaderNext(r);
                continue;
            }
        }
        status = xmlTextReaderRead(r);
    }
    if (status < 0 || !d->refusal.isEmpty() || !d->cause.isEmpty())
        d->fail();
}

// ---------------------------------------------------------------- a parsed document

QString XmlDocument::refusalBeforeParsing(const QByteArray& data, const QString& what)
{
    try {
        XmlInput input(bytesSource(data), what, kMaxXmlTreeBytes);
        while (!input.next().isEmpty()) {
        }
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

XmlDocument::XmlDocument(const QByteArray& data, const QString& what)
{
    // The whole text is decoded and checked before the tree is built.
    QByteArray utf8;
    {
        XmlInput input(bytesSource(data), what, kMaxXmlTreeBytes);
        utf8.reserve(data.size());
        for (QByteArray piece = input.next(); !piece.isEmpty(); piece = input.next())
            utf8 += piece;
    }
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (!ctxt)
        throw Error(QStringLiteral("Неверный формат XML: %1").arg(what));
    xmlCtxtUseOptions(ctxt, kParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    constexpr qsizetype piece = 256 * 1024;
    bool failed = false;
    for (qsizetype i = 0; i < utf8.size() && !failed; i += piece)
        failed = xmlParseChunk(ctxt, utf8.constData() + i, int(std::min(piece, utf8.size() - i)), 0) != 0;
    if (!failed)
        failed = xmlParseChunk(ctxt, nullptr, 0, 1) != 0;
    doc_ = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    const bool wellFormed = ctxt->wellFormed;
    const QString cause = parserCause(&ctxt->lastError);
    xmlFreeParserCtxt(ctxt);
    const auto refuse = [this](const QString& message) {
        if (doc_)
            xmlFreeDoc(doc_);
        doc_ = nullptr;
        throw Error(message);
    };
    if (failed || !wellFormed || !doc_ || !xmlDocGetRootElement(doc_))
        refuse(QStringLiteral("Неверный формат XML: %1%2").arg(what, cause));
    if (doc_->intSubset || doc_->extSubset)
        refuse(declaresDtd(what));
}

XmlDocument::~XmlDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

xmlNodePtr XmlDocument::root() const
{
    return xmlDocGetRootElement(doc_);
}

QByteArray XmlDocument::serialise() const
{
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc_, &mem, &size, "UTF-8");
    QByteArray out(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return out;
}

} // namespace zared::xlsx
