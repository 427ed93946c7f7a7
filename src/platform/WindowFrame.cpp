// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WindowFrame.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace zrk {
namespace {

// The Motif hints' layout: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionResize = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2;
constexpr uint32_t kFunctionMinimise = 1u << 3;
constexpr uint32_t kFunctionMaximise = 1u << 4;
constexpr uint32_t kFunctionClose = 1u << 5;
constexpr uint32_t kDecorBorder = 1u << 1;
constexpr uint32_t kDecorResizeHandle = 1u << 2;
constexpr uint32_t kDecorTitle = 1u << 3;
constexpr uint32_t kDecorMenu = 1u << 4;
constexpr uint32_t kDecorMinimise = 1u << 5;
constexpr uint32_t kDecorMaximise = 1u << 6;

// Waits for the server's answer. The 0 asks it to create the atom if no program has done so yet. A
// failed request gives no reply and so XCB_ATOM_NONE; the reply is ours to free.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Ties a dialog's native window to its opener's as it is shown, once the
// native window exists and before it maps: made any earlier, the native
// window would take the frame's size as known before the window manager
// has framed it, and centring on the screen would miss by half a title bar.
class TransientLink final : public QObject {
public:
    static constexpr const char* kName = "zrkTransientLink";

    explicit TransientLink(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
        setObjectName(QString::fromLatin1(kName));
        dialog->installEventFilter(this);
    }
    // The link of the dialog, or none yet.
    static TransientLink* Of(QWidget* dialog) {
        return static_cast<TransientLink*>(
            dialog->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }
    void SetOpener(QWidget* opener) {
        opener_ = opener;
        Apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) Apply();
        return false;
    }

private:
    void Apply() {
        if (opener_ && dialog_->windowHandle() && opener_->windowHandle())
            dialog_->windowHandle()->setTransientParent(opener_->windowHandle());
    }

    QWidget* dialog_;
    QPointer<QWidget> opener_;
};

}  // namespace

void MakeTransientFor(QWidget* dialog, QWidget* opener) {
    if (!dialog || !opener) return;
    TransientLink* link = TransientLink::Of(dialog);
    if (!link) link = new TransientLink(dialog);
    link->SetOpener(opener->window());
}

void SetFrameParts(QWidget* window, FrameParts parts) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->isWindow()) return;
    // The offscreen platform answers as X11 too, without a connection.
    xcb_connection_t* connection = x11->connection();
    if (!connection) return;
    const xcb_atom_t hintsAtom = Atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE) return;

    // Every frame can be moved and has a border and a title; the parts only add to this.
    uint32_t functions = kFunctionMove;
    uint32_t decorations = kDecorBorder | kDecorTitle;
    if (parts.systemMenu) decorations |= kDecorMenu;
    if (parts.minimise) {
        functions |= kFunctionMinimise;
        decorations |= kDecorMinimise;
    }
    if (parts.maximise) {
        functions |= kFunctionMaximise;
        decorations |= kDecorMaximise;
    }
    // Closing has a function bit but no decoration bit of its own here.
    if (parts.close) functions |= kFunctionClose;
    if (parts.resize) {
        functions |= kFunctionResize;
        decorations |= kDecorResizeHandle;
    }
    // The first word marks which of the next two count. With only `close` set the words are 3,
    // 0x24 (move and close), 0x0A (border and title), 0, 0.
    const std::array<uint32_t, 5> hints = {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
    // Replacing the property discards whatever hints were there before, so all five words are
    // written together. The length counts 32-bit items, not bytes. winId creates the native window
    // if there is none yet.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hintsAtom,
                        hintsAtom, 32, static_cast<uint32_t>(hints.size()), hints.data());
    // xcb only queues the request; without the flush it could wait in the buffer while the window
    // is already being shown.
    xcb_flush(connection);
}

}  // namespace zrk
