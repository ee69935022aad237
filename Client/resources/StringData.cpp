// The texts of the program in English (1033), French (1036) and French-Canadian
// (3084), one row per id in ascending order. "&" marks the menu accelerator of the
// next letter; "%", "%a" and "%b" are filled in by the caller. French-Canadian rows
// follow Quebec usage ("Courriel", "Sauvegarde", no space before "?").
#include <array>

#include "Client/resources/StringData.h"

namespace qv::res {

namespace {

// Each row is an id followed by its English, French and French-Canadian text. std::to_array
// deduces the element count from the initializer, so a row can be added or removed without
// touching a size, and because the array is constexpr the ordering check below runs over it at
// compile time. The ids are not contiguous: 116, 124, 125 and 127 among others have no row. Rows
// 221 and 224 hold identical texts under different ids, which the check allows since only ids must
// differ. Placeholders vary by row: 157 and 240 take a single "%", while 221 and 224 take "%a" and
// "%b".
constexpr std::array kStrings = std::to_array<StringEntry>({
    // Options dialog, about box and tray menu.
    {101, "Use Acrobat(R) Application", "Utiliser l'application Acrobat(R)",
     "Utiliser l'application Acrobat(R)"},
    {102, "Preview with Acrobat(R) Reader", "Aperçu avec Acrobat(R) Reader", "Aperçu avec Acrobat(R) Reader"},
    {103, "About ", "À propos de ", "À propos de "},
    {104, "Version ", "Version ", "Version "},
    {105, "General", "Général", "Général"},
    {106, "Advanced", "Avancé", "Avancé"},
    {107, "Use Quorvex Application", "Utiliser l'application Quorvex", "Utiliser l'application Quorvex"},
    {108, "Acrobat(R) Reader 4.05 or above is not installed",
     "Acrobat(R) Reader 4.05 ou version ultérieure n'est pas installé",
     "Acrobat(R) Reader 4.05 ou version ultérieure n'est pas installé"},
    {109, "&Print", "&Imprimer", "&Imprimer"},
    {110, "View", "Affichage", "Affichage"},
    {111, "No Preview", "Sans aperçu", "Sans aperçu"},
    {112, "Display Print Dialog", "Afficher la boîte de dialogue Imprimer",
     "Afficher la boîte de dialogue Imprimer"},
    {113, "Preview with Quorvex", "Aperçu avec Quorvex", "Aperçu avec Quorvex"},
    {114, "Multiple Document", "Documents multiples", "Documents multiples"},
    {115, "For Linux desktops and thin clients", "Pour postes de travail et clients légers Linux",
     "Pour postes de travail et clients légers Linux"},
    {117, "Options", "Options", "Options"},
    {118, "Advanced Options", "Options avancées", "Options avancées"},
    {119, "Email Option", "Option E-mail", "Option Courriel"},
    {120, "Quorvex Client Progress Log", "Journal de progression de Quorvex Client",
     "Journal de progression de Quorvex Client"},

    // Previewer menus, buttons and window caption.
    {121, "&File", "&Fichier", "&Fichier"},
    {122, "&Save", "En&registrer", "&Sauvegarde"},
    {123, "E&xit", "&Quitter", "&Quitter"},
    {126, "&Help", "Ai&de", "Ai&de"},
    {128, "About &Quorvex", "À propos de &Quorvex", "À propos de &Quorvex"},
    {129, "Settings", "Paramètres", "Paramètres"},
    {130, "Quorvex Preview", "Aperçu Quorvex", "Aperçu Quorvex"},
    {133, "Zoom &In", "Zoom &avant", "Zoom &avant"},
    {134, "Zoom &Out", "Zoom a&rrière", "Zoom a&rrière"},
    {135, "Print checked document(s)", "Imprimer le(s) document(s) coché(s)",
     "Imprimer le(s) document(s) coché(s)"},
    {136, "Email checked document(s)", "Envoyer le(s) document(s) coché(s) par e-mail",
     "Envoyer le(s) document(s) coché(s) par courriel"},
    {137, "Save currently viewed document", "Enregistrer le document affiché",
     "Sauvegarder le document affiché"},
    {138, "Zoom in the document", "Agrandir le document", "Agrandir le document"},
    {139, "Zoom out the document", "Réduire le document", "Réduire le document"},
    {141, "Close Quorvex Previewer without printing", "Fermer l'aperçu Quorvex sans imprimer",
     "Fermer l'aperçu Quorvex sans imprimer"},

    // About box: support lines, web site, legal warning.
    {149, "Email: support@quorvex.example", "E-mail : support@quorvex.example",
     "Courriel : support@quorvex.example"},
    {150, "Website: ", "Site Web : ", "Site Web : "},
    {151,
     "Warning: this program is protected by copyright law and international treaties. Unauthorized "
     "reproduction or distribution of this program, or any portion of it, may result in severe civil and "
     "criminal penalties.",
     "Avertissement : ce programme est protégé par la loi relative au droit d'auteur et par les traités "
     "internationaux. Toute reproduction ou distribution non autorisée de ce programme, ou d'une partie "
     "de celui-ci, est passible de sanctions civiles et pénales.",
     "Avertissement : ce programme est protégé par la Loi sur le droit d'auteur et par les traités "
     "internationaux. Toute reproduction ou distribution non autorisée de ce programme, ou d'une partie "
     "de celui-ci, est passible de sanctions civiles et pénales."},
    {152, "Technical support: 1-800-555-0199", "Assistance technique : 1-800-555-0199",
     "Soutien technique : 1-800-555-0199"},
    {153, "&System Info...", "Infos &Système", "Infos &Système"},

    // Set-up and spool folder messages.
    {157, "Unable to find the % file", "Impossible de trouver le fichier %",
     "Impossible de trouver le fichier %"},
    {159, "Unable to read values in registry", "Impossible de lire les valeurs du registre",
     "Impossible de lire les valeurs du registre"},

    // Options dialog captions and tips.
    {160, "Local Spool Path", "Chemin du spouleur local", "Chemin du spouleur local"},
    {161, "Virtual Channel Spool Progress Bar", "Barre de progression du spouleur du canal virtuel",
     "Barre de progression du spouleur du canal virtuel"},
    {162, "RDP Virtual Channel Progress Log", "Journal de progression du canal virtuel RDP",
     "Journal de progression du canal virtuel RDP"},
    {163, "ICA Virtual Channel Progress Log", "Journal de progression du canal virtuel ICA",
     "Journal de progression du canal virtuel ICA"},
    {164,
     "Does not require Acrobat(R) Reader to be installed when viewing PDF files created by the Quorvex "
     "printer driver.",
     "Ne nécessite pas l'installation d'Acrobat(R) Reader pour afficher les fichiers PDF créés par le "
     "pilote d'imprimante Quorvex.",
     "Ne nécessite pas l'installation d'Acrobat(R) Reader pour afficher les fichiers PDF créés par le "
     "pilote d'imprimante Quorvex."},
    {165,
     "Requires Acrobat(R) Reader to be installed and uses Acrobat(R)'s printing mechanism to send the "
     "print job to the printer.",
     "Nécessite l'installation d'Acrobat(R) Reader et utilise le mécanisme d'impression d'Acrobat(R) pour "
     "envoyer la tâche d'impression à l'imprimante.",
     "Nécessite l'installation d'Acrobat(R) Reader et utilise le mécanisme d'impression d'Acrobat(R) pour "
     "envoyer la tâche d'impression à l'imprimante."},
    {166, "Unable to detect Acrobat Reader 4.05 or above",
     "Impossible de détecter Acrobat Reader 4.05 ou version ultérieure",
     "Impossible de détecter Acrobat Reader 4.05 ou version ultérieure"},
    {167, "Sends the print job directly to the default printer without previewing it first.",
     "Envoie la tâche d'impression directement à l'imprimante par défaut, sans aperçu préalable.",
     "Envoie la tâche d'impression directement à l'imprimante par défaut, sans aperçu préalable."},
    {168, "Displays Windows(R) Print Dialog, allowing selection of printers and printer properties.",
     "Affiche la boîte de dialogue Imprimer de Windows(R), qui permet de choisir l'imprimante et ses "
     "propriétés.",
     "Affiche la boîte de dialogue Imprimer de Windows(R), qui permet de choisir l'imprimante et ses "
     "propriétés."},
    {169, "Allows users to preview, print, email, save, or cancel the print job.",
     "Permet de prévisualiser, d'imprimer, d'envoyer par e-mail, d'enregistrer ou d'annuler la tâche "
     "d'impression.",
     "Permet de prévisualiser, d'imprimer, d'envoyer par courriel, de sauvegarder ou d'annuler la tâche "
     "d'impression."},
    {170, "Allows users to preview the print job and use all features available in Acrobat(R) Reader. ",
     "Permet de prévisualiser la tâche d'impression et d'utiliser toutes les fonctions d'Acrobat(R) Reader. ",
     "Permet de prévisualiser la tâche d'impression et d'utiliser toutes les fonctions d'Acrobat(R) "
     "Reader. "},
    {171, "Enable the Advanced tab in Settings menu.", "Active l'onglet Avancé du menu Paramètres.",
     "Active l'onglet Avancé du menu Paramètres."},
    {172, "Enable the Email option within Quorvex Previewer.",
     "Active l'option E-mail dans l'aperçu Quorvex.", "Active l'option Courriel dans l'aperçu Quorvex."},
    {173, "Display spool progress bar when transferring print job via virtual channel.",
     "Affiche la barre de progression du spouleur pendant le transfert d'une tâche d'impression par le "
     "canal virtuel.",
     "Affiche la barre de progression du spouleur pendant le transfert d'une tâche d'impression par le "
     "canal virtuel."},
    {174,
     "Change the local spool location on the client machine.  This value must be system root (i.e. C:\\) "
     "if ICA drive mapping is used.",
     "Modifie l'emplacement du spouleur local sur le poste client.  Cette valeur doit être la racine du "
     "système (par ex. C:\\) si le mappage des lecteurs ICA est utilisé.",
     "Modifie l'emplacement du spouleur local sur le poste client.  Cette valeur doit être la racine du "
     "système (p. ex. C:\\) si le mappage des lecteurs ICA est utilisé."},
    {175, "Creates log file for Quorvex.exe (QVClient_##.log) the next time Quorvex Client is launched.",
     "Crée un fichier journal pour Quorvex.exe (QVClient_##.log) au prochain lancement de Quorvex Client.",
     "Crée un fichier journal pour Quorvex.exe (QVClient_##.log) au prochain lancement de Quorvex Client."},
    {176,
     "Creates log file for ICA virtual channel (VDQuorvexLogVC6.txt) the next time you logon to the "
     "Citrix server.",
     "Crée un fichier journal pour le canal virtuel ICA (VDQuorvexLogVC6.txt) à votre prochaine ouverture "
     "de session sur le serveur Citrix.",
     "Crée un fichier journal pour le canal virtuel ICA (VDQuorvexLogVC6.txt) à votre prochaine ouverture "
     "de session sur le serveur Citrix."},
    {177,
     "Creates log file for RDP virtual channel (quorvexRDPVCClient##.log) the next time you logon to the "
     "terminal server.",
     "Crée un fichier journal pour le canal virtuel RDP (quorvexRDPVCClient##.log) à votre prochaine "
     "ouverture de session sur le serveur de terminaux.",
     "Crée un fichier journal pour le canal virtuel RDP (quorvexRDPVCClient##.log) à votre prochaine "
     "ouverture de session sur le serveur de terminaux."},
    {178, "Debug Tools", "Outils de débogage", "Outils de débogage"},
    {179, "Default Settings", "Paramètres par défaut", "Paramètres par défaut"},
    {180, "Help Topics", "Rubriques d'aide", "Rubriques d'aide"},
    {181, "Email", "E-mail", "Courriel"},
    {183, "System information is unavailable at this time",
     "Les informations système ne sont pas disponibles pour le moment",
     "Les informations système ne sont pas disponibles pour le moment"},
    {184,
     "Unable to detect ICA Client installed on the machine and Quorvex RDP components are not installed.",
     "Impossible de détecter le Client ICA installé sur la machine et les composantes RDP d'Quorvex ne "
     "sont pas installées.",
     "Impossible de trouver le client Citrix et le client RDP n'est pas autorisé, veuillez installer le "
     "client Citrix"},

    // Previewer messages: email, print, save.
    {185, "Please check your email client and relaunch Quorvex.exe.",
     "Veuillez vérifier votre client de messagerie et relancer Quorvex.exe.",
     "Veuillez vérifier votre logiciel de courriel et relancer Quorvex.exe."},
    {186, "Unable to send this document as an email attachment.",
     "Impossible d'envoyer ce document en pièce jointe d'un e-mail.",
     "Impossible d'envoyer ce document en pièce jointe d'un courriel."},
    {187, "Please check the document(s) you wish to send as email attachment(s)",
     "Veuillez cocher le(s) document(s) à envoyer en pièce(s) jointe(s) d'un e-mail",
     "Veuillez cocher le(s) document(s) à envoyer en pièce(s) jointe(s) d'un courriel"},
    {188, "Please check the document(s) you wish to print", "Veuillez cocher le(s) document(s) à imprimer",
     "Veuillez cocher le(s) document(s) à imprimer"},
    {189,
     "You have selected to print multiple print jobs at the same time with the Display Print Dialog "
     "option enabled.",
     "Vous avez choisi d'imprimer plusieurs tâches d'impression à la fois alors que l'option Afficher la "
     "boîte de dialogue Imprimer est activée.",
     "Vous avez choisi d'imprimer plusieurs tâches d'impression à la fois alors que l'option Afficher la "
     "boîte de dialogue Imprimer est activée."},
    {190, "The Print Dialog will be suspended while these print jobs are printed.",
     "La boîte de dialogue Imprimer ne sera pas affichée pendant l'impression de ces tâches.",
     "La boîte de dialogue Imprimer ne sera pas affichée pendant l'impression de ces tâches."},
    {191, "To set printer properties for each print job, you must print the documents one at a time.",
     "Pour définir les propriétés de l'imprimante pour chaque tâche d'impression, vous devez imprimer les "
     "documents un par un.",
     "Pour définir les propriétés de l'imprimante pour chaque tâche d'impression, vous devez imprimer les "
     "documents un à la fois."},
    {192, "Do you wish to print the selected document(s) without the display of Print Dialog?",
     "Voulez-vous imprimer le(s) document(s) sélectionné(s) sans afficher la boîte de dialogue Imprimer ?",
     "Voulez-vous imprimer le(s) document(s) sélectionné(s) sans afficher la boîte de dialogue Imprimer?"},
    {193, "&Delete currently viewed document", "&Supprimer le document affiché",
     "Su&pprimer le document affiché."},
    {194, "&Always On Top", "&Toujours au premier plan", "&Toujours au premier plan"},
    {195, "This modification will take effect the next time Quorvex Client is launched.",
     "Cette modification prendra effet au prochain lancement de Quorvex Client.",
     "Cette modification prendra effet au prochain lancement de Quorvex Client."},
    {196, "Unable to start the process", "Impossible de démarrer le processus",
     "Impossible de démarrer le processus"},
    {197,
     "Unable to access local spool location as defined in the Default Spool Path field. No print job will "
     "be received.",
     "Impossible d'accéder à l'emplacement du spouleur local défini dans le champ Chemin du spouleur par "
     "défaut. Aucune tâche d'impression ne sera reçue.",
     "Impossible d'accéder à l'emplacement du spouleur local défini dans le champ Chemin du spouleur par "
     "défaut. Aucune tâche d'impression ne sera reçue."},
    {198, "Unable to read file in local spool location. No print job will be received.",
     "Impossible de lire le fichier dans l'emplacement du spouleur local. Aucune tâche d'impression ne "
     "sera reçue.",
     "Impossible de lire le fichier dans l'emplacement du spouleur local. Aucune tâche d'impression ne "
     "sera reçue."},
    {199, "Unable to write file in local spool location. No print job will be received.",
     "Impossible d'écrire le fichier dans l'emplacement du spouleur local. Aucune tâche d'impression ne "
     "sera reçue.",
     "Impossible d'écrire le fichier dans l'emplacement du spouleur local. Aucune tâche d'impression ne "
     "sera reçue."},
    {201, "Although multiple documents are selected, only the highlighted one will be saved.",
     "Bien que plusieurs documents soient sélectionnés, seul le document en surbrillance sera enregistré.",
     "Bien que plusieurs documents soient sélectionnés, seul le document en surbrillance sera sauvegardé."},

    // Options dialog: exit, printer properties, defaults, help, bandwidth.
    {202, "Exit Option", "Option Quitter", "Option Quitter"},
    {203, "Enable the Exit option in right-click menu, allowing Quorvex Client to be terminated manually.",
     "Active l'option Quitter du menu contextuel (clic droit), qui permet de fermer Quorvex Client "
     "manuellement.",
     "Active l'option Quitter du menu contextuel (clic droit), qui permet de fermer Quorvex Client "
     "manuellement."},
    {204, "Unable to create a new object instance", "Impossible de créer une nouvelle instance d'objet",
     "Impossible de créer une nouvelle instance d'objet"},
    {209, "Enable Printer Properties", "Activer les propriétés de l'imprimante",
     "Activer les propriétés de l'imprimante"},
    {210, "Process print job(s) based on selected printer properties of the Quorvex printer.",
     "Traite les tâches d'impression selon les propriétés sélectionnées de l'imprimante Quorvex.",
     "Traite les tâches d'impression selon les propriétés sélectionnées de l'imprimante Quorvex."},
    {211, "Resets all options to the default settings.",
     "Rétablit toutes les options à leurs valeurs par défaut.",
     "Rétablit toutes les options à leurs valeurs par défaut."},
    {212, "Are you sure?", "Êtes-vous sûr ?", "Êtes-vous certain?"},
    {213, "Use local help file", "Utiliser le fichier d'aide local", "Utiliser le fichier d'aide local"},
    {214, "Uses documentation installed on your computer",
     "Utilise la documentation installée sur votre ordinateur",
     "Utilise la documentation installée sur votre ordinateur"},
    {215, "Use on-line help on the Quorvex web site", "Utiliser l'aide en ligne du site Web de Quorvex",
     "Utiliser l'aide en ligne du site Web de Quorvex"},
    {216, "Uses the on-line documentation on the Quorvex web site (requires an Internet connection)",
     "Utilise la documentation en ligne du site Web de Quorvex (nécessite une connexion Internet)",
     "Utilise la documentation en ligne du site Web de Quorvex (nécessite une connexion Internet)"},
    {217, "Bandwidth Throttling", "Limitation de la bande passante", "Limitation de la bande passante"},
    {218, "Enable Bandwidth Throttling Options", "Activer les options de limitation de la bande passante",
     "Activer les options de limitation de la bande passante"},
    {219, "Enable Bandwidth Throttling options in the Settings menu.",
     "Active les options de limitation de la bande passante dans le menu Paramètres.",
     "Active les options de limitation de la bande passante dans le menu Paramètres."},
    {220, "Packet Latency (milliseconds)", "Latence des paquets (millisecondes)",
     "Latence des paquets (millisecondes)"},
    {221, "(Valid range is %a to %b)", "(Plage valide : %a à %b)", "(Plage valide : de %a à %b)"},
    {222,
     "Specifies the latency (in milliseconds) of data packets received. Contact your Administrator before "
     "modifying this setting.",
     "Indique la latence (en millisecondes) des paquets de données reçus. Contactez votre administrateur "
     "avant de modifier ce paramètre.",
     "Indique la latence (en millisecondes) des paquets de données reçus. Communiquez avec votre "
     "administrateur avant de modifier ce paramètre."},
    {223, "Packet Size (Bytes)", "Taille des paquets (octets)", "Taille des paquets (octets)"},
    {224, "(Valid range is %a to %b)", "(Plage valide : %a à %b)", "(Plage valide : de %a à %b)"},
    {225,
     "Specify the maximum size (in Bytes) of data packets received. Please contact your Administrator "
     "before modifying this setting.",
     "Indique la taille maximale (en octets) des paquets de données reçus. Veuillez contacter votre "
     "administrateur avant de modifier ce paramètre.",
     "Indique la taille maximale (en octets) des paquets de données reçus. Veuillez communiquer avec "
     "votre administrateur avant de modifier ce paramètre."},
    {226, "Provide Feedback", "Donner votre avis", "Donner vos commentaires"},
    {227, "Opens the Quorvex web site, where you can send us your comments.",
     "Ouvre le site Web de Quorvex, où vous pouvez nous faire part de vos remarques.",
     "Ouvre le site Web de Quorvex, où vous pouvez nous faire part de vos commentaires."},
    {228, "Visit the Quorvex web site to tell us what you think of Quorvex Client",
     "Rendez-vous sur le site Web de Quorvex pour nous donner votre avis sur Quorvex Client",
     "Visitez le site Web de Quorvex pour nous faire part de vos commentaires sur Quorvex Client"},

    // Our own additions.
    {240, "Unable to display the % document.", "Impossible d'afficher le document %.",
     "Impossible d'afficher le document %."},
    {241, "The file is damaged or is not a PDF document.",
     "Le fichier est endommagé ou n'est pas un document PDF.",
     "Le fichier est endommagé ou n'est pas un document PDF."},
    {242, "The document is protected.", "Le document est protégé.", "Le document est protégé."},
    {243, "The file cannot be read.", "Le fichier ne peut pas être lu.", "Le fichier ne peut pas être lu."},

    // The help window's tools.
    {400, "&Contents", "&Sommaire", "&Sommaire"},
    {401, "Back", "Précédent", "Précédent"},
    {402, "Forward", "Suivant", "Suivant"},
    {403, "Search the guide", "Rechercher dans le guide", "Rechercher dans le guide"},
});

// Walks the table once and reports whether every id is strictly greater than the one before it.
// Being constexpr, it is evaluated by the compiler inside the static_assert, so a bad table stops
// the build instead of failing at run time. Example: ids 101, 102, 103 give the pairs (101, 102)
// and (102, 103), both increasing, so the result is true; ids 101, 103, 102 fail at the pair (103,
// 102).
constexpr bool idsAscending() {
    // Starting at 1 keeps i - 1 in range; for a table of zero or one rows the condition is false
    // at once and the function returns true, with no unsigned wrap-around from size() - 1.
    for (std::size_t i = 1; i < kStrings.size(); ++i) {
        // Greater-or-equal rather than just greater, so a repeated id fails as well as a
        // descending one: two rows both numbered 220 give the pair (220, 220) and return false.
        if (kStrings[i - 1].id >= kStrings[i].id) {
            return false;
        }
    }
    // Reached only when every neighbouring pair increased.
    return true;
}

// The lookup is a binary search: a row out of order or twice would hide a text.
static_assert(idsAscending(), "string ids must be unique and in ascending order");

}  // namespace

// Hands out a read-only view of the whole table in ascending id order. The array lives at
// namespace scope with static storage duration, so the span stays valid for the life of the
// program and no rows are copied. std::array converts to std::span<const StringEntry> implicitly,
// which is why the array can be returned as it stands.
std::span<const StringEntry> stringEntries() {
    return kStrings;
}

}  // namespace qv::res
