/*
 * Runs a dialog's operation; success returns the default None outcome, which leaves the dialog
 * open, and any exception becomes an Error outcome.
 */
#include "shell/DialogOutcomeUnit.h"

#include <exception>

TDialogOutcome RunDialogOperation(const std::function<void()>& operation) {
    try {
        operation();
        return {};
    } catch (const std::exception& error) {
        return {TDialogNotice::Error, error.what(), false};
    } catch (...) {
        return {TDialogNotice::Error, UnknownErrorText, false};
    }
}
