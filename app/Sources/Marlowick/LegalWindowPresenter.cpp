/*
 * Keeps at most one window per legal document in a process-wide map. show() makes the window on
 * first demand and reuses it afterwards, while window() only looks it up and never creates one.
 */
#include "LegalWindowPresenter.hpp"

#include <map>

#include "LegalDocumentView.hpp"
#include "UI/WindowKeys.hpp"
#include "UI/WindowPlacement.hpp"

namespace marlowick::LegalWindowPresenter {
namespace {

std::map<LegalDocument, QWidget*>& windows() {
    static std::map<LegalDocument, QWidget*> value;
    return value;
}

}  // namespace

void show(LegalDocument document, const QWidget* over) {
    // operator[] inserts a null entry for a document not seen before, so the reference can be
    // filled in below.
    QWidget*& shown = windows()[document];
    if (shown == nullptr) {
        // Titled, closable, minimisable and resizable; closing only hides it.
        auto* view = new LegalDocumentView(document);
        view->setWindowFlags(Qt::Window);
        view->setAttribute(Qt::WA_QuitOnClose, false);
        view->resize(760, 640);
        ui::closeWithEscapeAndCtrlW(*view);
        shown = view;
    }
    // Only a hidden window is re-centred; one already visible keeps its place and is just raised.
    if (!shown->isVisible()) ui::centreOn(*shown, over);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

QWidget* window(LegalDocument document) {
    const auto found = windows().find(document);
    return found == windows().end() ? nullptr : found->second;
}

}  // namespace marlowick::LegalWindowPresenter
