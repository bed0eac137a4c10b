#include "system/text_forms.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool IsComposedText(std::string_view text) {
    const QString unicode = FromUtf8(text);
    return unicode.normalized(QString::NormalizationForm_C) == unicode;
}

std::string LookAlikeForm(std::string_view text) {
    // Folding can decompose (ǰ folds to j and a combining caron), and a compatibility character
    // can fold to one that has a compatibility form itself, so the fold runs twice around it.
    const QString folded = FromUtf8(text)
                               .normalized(QString::NormalizationForm_KC)
                               .toCaseFolded()
                               .normalized(QString::NormalizationForm_KC);
    const QByteArray bytes = folded.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string LocalDataSize(std::int64_t bytes, int decimals) {
    const QByteArray text =
        QLocale().formattedDataSize(bytes, decimals, QLocale::DataSizeSIFormat).toUtf8();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}
