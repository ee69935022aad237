/*
 * Gives the print dialog its labels in English or French, built once as function-local constants,
 * so that each returned reference stays valid for the rest of the run.
 */
#include "platform/tiller/qt/DialogTexts.h"

namespace qv::tiller {

// English is returned only for qv::sys::English; every other language, whatever it is, gets the
// French texts.
const DialogTexts& dialogTexts(qv::sys::LanguageId language) {
    // The texts are set by position, so both lists must keep the member order of DialogTexts; a
    // text moved in one list alone lands on the wrong control or button.
    static const DialogTexts english{"Print",
                                     "Printer:",
                                     "Copies:",
                                     "Collate",
                                     "Two-sided:",
                                     "Orientation:",
                                     "Paper size:",
                                     "Paper source:",
                                     "Colour:",
                                     "Off",
                                     "Long edge (flip on the long edge)",
                                     "Short edge (flip on the short edge)",
                                     "Portrait",
                                     "Landscape",
                                     "Printer's choice",
                                     "Colour",
                                     "Black and white",
                                     "Custom",
                                     "OK",
                                     "Cancel"};
    // The French labels put a space before each colon, as French typography does; apart from the
    // texts, the list must match the English one entry by entry.
    static const DialogTexts french{"Imprimer",
                                    "Imprimante :",
                                    "Copies :",
                                    "Copies assemblées",
                                    "Recto verso :",
                                    "Orientation :",
                                    "Format du papier :",
                                    "Source du papier :",
                                    "Couleur :",
                                    "Désactivé",
                                    "Bord long (retourner sur le bord long)",
                                    "Bord court (retourner sur le bord court)",
                                    "Portrait",
                                    "Paysage",
                                    "Choix de l'imprimante",
                                    "Couleur",
                                    "Noir et blanc",
                                    "Personnalisé",
                                    "OK",
                                    "Annuler"};
    return language == qv::sys::English ? english : french;
}

}  // namespace qv::tiller
