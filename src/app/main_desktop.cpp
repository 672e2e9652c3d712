#include "app/main_desktop.h"

#include <QFrame>

#include "channels/binary_messenger.h"

namespace reelvane::app {

QWidget* mainDesktop(QWidget* parent, [[maybe_unused]] channels::BinaryMessenger& messenger) {
    // The screens attach here as they are built; until then the root is an empty frame.
    auto* root = new QFrame(parent);
    root->setObjectName(QStringLiteral("reelvaneRoot"));
    return root;
}

}  // namespace reelvane::app
