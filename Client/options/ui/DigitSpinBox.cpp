/*
 * Implements a spin box whose value lives only as text in its line edit. validate strips
 * non-digits and refuses more than eight digits, and value parses the text. stepBy and stepEnabled
 * compare that value against the bounds from setBounds. Both typing and stepping are announced
 * through the class's own textEdited signal.
 */
#include "Client/options/ui/DigitSpinBox.h"

#include <QLineEdit>
#include <algorithm>

namespace qv::options {

DigitSpinBox::DigitSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    // Only user typing is forwarded; QLineEdit::setText does not emit textEdited, so updates made
    // by the owner do not loop back.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { emit textEdited(t); });
}

void DigitSpinBox::setBounds(quint32 lower, quint32 upper) {
    lower_ = lower;
    upper_ = upper;
}

void DigitSpinBox::setText(const QString& text) {
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
    }
}

QString DigitSpinBox::text() const {
    return lineEdit()->text();
}

quint64 DigitSpinBox::value() const {
    bool ok = false;
    const quint64 v = lineEdit()->text().toULongLong(&ok);
    // Empty or unparsable text reads as the lower bound.
    return ok ? v : lower_;
}

void DigitSpinBox::stepBy(int steps) {
    // Typed text may lie outside the bounds, so it is clamped before stepping. For example, with
    // bounds 10..100, text 500 and steps 1: 100+1 gives 101, which is clamped back to 100.
    const qint64 next = static_cast<qint64>(std::clamp<quint64>(value(), lower_, upper_)) + steps;
    const qint64 clamped = std::clamp<qint64>(next, lower_, upper_);
    lineEdit()->setText(QString::number(clamped));
    emit textEdited(lineEdit()->text());
}

QValidator::State DigitSpinBox::validate(QString& input, int& pos) const {
    // Characters other than the digits 0 to 9 are discarded as they are typed.
    QString digits;
    int removedBefore = 0;
    for (int i = 0; i < input.size(); ++i) {
        if (input[i] >= QLatin1Char('0') && input[i] <= QLatin1Char('9')) {
            digits += input[i];
        } else if (i < pos) {
            ++removedBefore;
        }
    }
    if (digits.size() > 8) {
        return QValidator::Invalid;
    }
    input = digits;
    pos = std::max(0, pos - removedBefore);
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled DigitSpinBox::stepEnabled() const {
    StepEnabled e = StepNone;
    const quint64 v = value();
    if (v < upper_) {
        e |= StepUpEnabled;
    }
    if (v > lower_) {
        e |= StepDownEnabled;
    }
    return e;
}

}  // namespace qv::options
