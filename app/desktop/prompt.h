// Questions put to the user in a message box; tests answer them from a script.
#pragma once

#include <QString>

class QWidget;

namespace vantric::desktop {

class Prompt {
public:
    virtual ~Prompt() = default;
    // True when the user chose OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& text) = 0;
};

class MessageBoxPrompt : public Prompt {
public:
    bool AskOkCancel(QWidget* parent, const QString& text) override;
};

}  // namespace vantric::desktop
