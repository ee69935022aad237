#pragma once
// A numeric spinner that keeps what the user typed (digits only, up to eight) even
// outside its bounds, so the dialog can refuse such a value on OK with its own
// message; the arrows step inside the bounds.
#include <QAbstractSpinBox>

namespace qv::options {

class DigitSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
  public:
    explicit DigitSpinBox(QWidget* parent = nullptr);
    void setBounds(quint32 lower, quint32 upper);
    void setText(const QString& text);
    QString text() const;
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

  signals:
    void textEdited(const QString& text);

  protected:
    StepEnabled stepEnabled() const override;

  private:
    quint64 value() const;
    quint32 lower_ = 0;
    quint32 upper_ = 0;
};

}  // namespace qv::options
