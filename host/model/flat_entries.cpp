/*
 * Reads a JSON array of flat objects in one pass, without building a JSON tree, and answers
 * nothing for a document outside the plain form it knows. read keeps the document and runs a
 * Scanner over it, which records each field's kind and value, and where each entry's fields end.
 * fill later turns the records of one entry into an EntryFields. Texts are recorded as places in
 * document_, so that must stay unchanged as long as fill is used.
 */
#include "model/flat_entries.h"

#include <charconv>

namespace {

// The first and last printable ASCII characters; a text holding anything
// else (an escape included) is left to the full parse.
constexpr char FirstPlain = 0x20;
constexpr char LastPlain = 0x7E;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Walks the document; every step answers false when the bytes leave the
// plain form.
class FlatEntries::Scanner {
public:
    // Only borrows the document and the target, so both must outlive the scanner.
    Scanner(const QByteArray &document, FlatEntries *out)
        : at_(document.constData()), begin_(at_), end_(at_ + document.size()), out_(out)
    {
    }

    bool document()
    {
        skipSpace();
        if (!take('['))
            return false;
        skipSpace();
        if (!take(']')) {
            // A comma must be followed by another entry, so a trailing comma is refused, while an
            // empty array was already taken above.
            do {
                skipSpace();
                if (!entry())
                    return false;
                skipSpace();
            } while (take(','));
            if (!take(']'))
                return false;
        }
        skipSpace();
        // Anything but space after the closing bracket refuses the document.
        return at_ == end_;
    }

private:
    bool entry()
    {
        if (!take('{'))
            return false;
        bool seen[EntryFieldCount] = {};
        skipSpace();
        if (!take('}')) {
            do {
                skipSpace();
                Field f;
                int keyBegin = 0;
                int keySize = 0;
                if (!text(&keyBegin, &keySize))
                    return false;
                const int known = EntryFieldOf(begin_ + keyBegin, keySize);
                // An unknown key, or one repeated within the entry, refuses the whole document, so
                // fill sets a field at most once per entry.
                if (known < 0 || seen[known])
                    return false;
                seen[known] = true;
                f.field = EntryField(known);
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
                if (!value(&f))
                    return false;
                out_->fields_.push_back(f);
                skipSpace();
            } while (take(','));
            if (!take('}'))
                return false;
        }
        // The running total closes this entry and starts the next: entries of 3 and 2 fields add 3
        // and 5. An empty object repeats the last total, which gives fill an empty range.
        out_->firstField_.push_back(int(out_->fields_.size()));
        return true;
    }

    bool value(Field *f)
    {
        if (at_ == end_)
            return false;
        if (*at_ == '"') {
            f->type = QJsonValue::String;
            return text(&f->begin, &f->size);
        }
        if (word("true")) {
            f->type = QJsonValue::Bool;
            f->boolean = true;
            return true;
        }
        if (word("false")) {
            f->type = QJsonValue::Bool;
            return true;
        }
        if (word("null")) {
            f->type = QJsonValue::Null;
            return true;
        }
        // Whatever is left must be a number; number() refuses the rest.
        f->type = QJsonValue::Double;
        return number(f);
    }

    // A text between quotes: its characters' place.
    bool text(int *begin, int *size)
    {
        if (!take('"'))
            return false;
        const char *from = at_;
        while (at_ != end_ && *at_ != '"') {
            // Bytes from 0x80 up are refused whether char is signed (negative, so below
            // FirstPlain) or unsigned (above LastPlain). With no backslash let in, the characters
            // can be used as they stand.
            if (*at_ < FirstPlain || *at_ > LastPlain || *at_ == '\\')
                return false;
            ++at_;
        }
        if (at_ == end_)
            return false;
        *begin = int(from - begin_);
        *size = int(at_ - from);
        ++at_;
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, as JSON writes numbers.
    bool number(Field *f)
    {
        const char *from = at_;
        take('-');
        if (take('0')) {
            // A leading zero stands alone: 0 and 0.5 go on, 012 is refused.
            if (at_ != end_ && IsDigit(*at_))
                return false;
        } else if (!digits()) {
            return false;
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits())
                return false;
        }
        if (take('e') || take('E')) {
            whole = false;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        // A whole number within 64 bits is kept as one, as the full parse
        // keeps it; any other by its nearest double, as it reads it.
        if (whole) {
            // 9223372036854775808 is one too large for a signed 64-bit integer, so this read fails
            // and the one below takes it as a double. 2.0 does not come here, as its point cleared
            // whole.
            const auto read = std::from_chars(from, at_, f->integer);
            if (read.ec == std::errc() && read.ptr == at_) {
                f->isInteger = true;
                return true;
            }
        }
        const auto read = std::from_chars(from, at_, f->number);
        // A number out of a double's range, such as 1e999, refuses the document.
        return read.ec == std::errc() && read.ptr == at_;
    }

    bool digits()
    {
        const char *from = at_;
        while (at_ != end_ && IsDigit(*at_))
            ++at_;
        // At least one digit is required, which refuses "1." and "1e".
        return at_ != from;
    }

    bool word(const char *w)
    {
        const qsizetype size = qstrlen(w);
        // The length is tested first so that memcmp stays inside the document. What follows the
        // word is left to the caller: "truex" fails there for want of a comma or brace.
        if (end_ - at_ < size || memcmp(at_, w, size_t(size)) != 0)
            return false;
        at_ += size;
        return true;
    }

    // Moves on only when the character matches, so a caller may ignore the answer for an optional
    // sign.
    bool take(char c)
    {
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }

    void skipSpace()
    {
        while (at_ != end_ && IsSpace(*at_))
            ++at_;
    }

    // Must stay declared before begin_ and end_: members are initialised in the order of
    // declaration, and both start from it.
    const char *at_;
    const char *begin_;
    const char *end_;
    FlatEntries *out_;
};

std::optional<FlatEntries> FlatEntries::read(const QByteArray &document)
{
    FlatEntries entries;
    entries.document_ = document;
    Scanner scan(entries.document_, &entries);
    // Fields gathered before the failure are dropped with entries.
    if (!scan.document())
        return std::nullopt;
    return entries;
}

// i must be the index of an entry that was read; it is not checked here. Clearing first lets one
// EntryFields serve entry after entry.
void FlatEntries::fill(int i, EntryFields *fields) const
{
    fields->clear();
    for (int k = firstField_[size_t(i)]; k < firstField_[size_t(i) + 1]; ++k) {
        const Field &f = fields_[size_t(k)];
        switch (f.type) {
        case QJsonValue::String:
            // Latin-1 is exact here, since the scanner let only printable ASCII through.
            fields->set(f.field,
                        QJsonValue(QString::fromLatin1(document_.constData() + f.begin, f.size)));
            break;
        case QJsonValue::Bool:
            fields->set(f.field, QJsonValue(f.boolean));
            break;
        case QJsonValue::Null:
            fields->set(f.field, QJsonValue(QJsonValue::Null));
            break;
        default:
            fields->set(f.field, f.isInteger ? QJsonValue(f.integer) : QJsonValue(f.number));
            break;
        }
    }
}
