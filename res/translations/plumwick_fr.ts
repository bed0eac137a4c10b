<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>Plumwick</name>
    <message>
        <source>Korvane Games Download Utility Version 1.0</source>
        <translation>Utilitaire Korvane Games version 1.0</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 Korvane Games</source>
        <translation>Copyright (C) 2026 Korvane Games</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About Plumwick</source>
        <translation>À propos de Plumwick</translation>
    </message>
    <message>
        <source>Exit Now</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>You are now downloading all Korvane games that you do not currently have.  You will be prompted to install each game after it is downloaded.</source>
        <translation>Les jeux Korvane qui vous manquent sont en cours de téléchargement. Chaque jeu vous sera proposé à l&apos;installation dès son arrivée.</translation>
    </message>
    <message>
        <source>Korvane Games Download Utility</source>
        <translation>Utilitaire de téléchargement Korvane Games</translation>
    </message>
    <message>
        <source>Install now!</source>
        <translation>Installer maintenant !</translation>
    </message>
    <message>
        <source>Skip Install</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>or</source>
        <translation>ou</translation>
    </message>
    <message>
        <source>Plumwick message: Installer Ready</source>
        <translation>Message de Plumwick : programme d&apos;installation prêt</translation>
    </message>
    <message>
        <source>&amp;About Tolvix...</source>
        <translation>À &amp;propos de Tolvix...</translation>
    </message>
    <message>
        <source>Failed to launch help.</source>
        <translation>Impossible d&apos;ouvrir l&apos;aide.</translation>
    </message>
    <message>
        <source>Downloading list. Please wait.</source>
        <translation>Téléchargement de la liste. Veuillez patienter.</translation>
    </message>
    <message>
        <source>If this does not continue, your system</source>
        <translation>Si rien ne se passe, votre système</translation>
    </message>
    <message>
        <source>or firewall may not be configured to</source>
        <translation>ou votre pare-feu n&apos;autorise peut-être</translation>
    </message>
    <message>
        <source>allow this software to download files.</source>
        <translation>pas ce logiciel à télécharger des fichiers.</translation>
    </message>
    <message>
        <source>The game list could not be downloaded.</source>
        <translation>La liste des jeux n&apos;a pas pu être téléchargée.</translation>
    </message>
    <message>
        <source>The game list was not used:</source>
        <translation>La liste des jeux n&apos;a pas été utilisée :</translation>
    </message>
    <message>
        <source>it is not signed by Korvane Games.</source>
        <translation>elle n&apos;est pas signée par Korvane Games.</translation>
    </message>
    <message>
        <source>its signature does not match.</source>
        <translation>sa signature ne correspond pas.</translation>
    </message>
    <message>
        <source>it was signed for another game.</source>
        <translation>elle a été signée pour un autre jeu.</translation>
    </message>
    <message>
        <source>it has expired; check this computer&apos;s clock.</source>
        <translation>elle a expiré ; vérifiez l&apos;horloge de cet ordinateur.</translation>
    </message>
    <message>
        <source>it is older than one used before.</source>
        <translation>elle est plus ancienne qu&apos;une liste déjà utilisée.</translation>
    </message>
    <message>
        <source>it is too large.</source>
        <translation>elle est trop volumineuse.</translation>
    </message>
    <message>
        <source>the record of lists used before cannot be read</source>
        <translation>l&apos;enregistrement des listes utilisées auparavant ne peut pas être lu</translation>
    </message>
    <message>
        <source>Downloading installers</source>
        <translation>Téléchargement des programmes d&apos;installation</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Vide</translation>
    </message>
    <message>
        <source>Found on system</source>
        <translation>Trouvé sur le système</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Téléchargement en cours...</translation>
    </message>
    <message>
        <source>Still waiting to download...</source>
        <translation>En attente de téléchargement...</translation>
    </message>
    <message>
        <source>You installed it.</source>
        <translation>Vous l&apos;avez installé.</translation>
    </message>
    <message>
        <source> Not Configured.</source>
        <translation> Non configuré.</translation>
    </message>
    <message>
        <source> Appears to be on your system, no download required.</source>
        <translation> Semble présent sur votre système, aucun téléchargement nécessaire.</translation>
    </message>
    <message>
        <source> Downloading installer right now.</source>
        <translation> Téléchargement du programme d&apos;installation en cours.</translation>
    </message>
    <message>
        <source> Waiting for other software to download first.</source>
        <translation> En attente du téléchargement d&apos;autres logiciels.</translation>
    </message>
    <message>
        <source> Installer downloaded, ready and waiting!</source>
        <translation> Programme d&apos;installation téléchargé, prêt !</translation>
    </message>
    <message>
        <source> Installer was launched from here.</source>
        <translation> Programme d&apos;installation lancé depuis ici.</translation>
    </message>
    <message>
        <source> Download failed.</source>
        <translation> Échec du téléchargement.</translation>
    </message>
    <message>
        <source>Are you sure you want to exit?
Not all downloads are complete.</source>
        <translation>Voulez-vous vraiment quitter ?
Tous les téléchargements ne sont pas terminés.</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>%1 is ready to install</source>
        <translation>%1 est prêt à être installé</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>All games are downloaded</source>
        <translation>Tous les jeux sont téléchargés</translation>
    </message>
    <message>
        <source>1 download failed</source>
        <translation>1 téléchargement a échoué</translation>
    </message>
    <message>
        <source>%1 downloads failed</source>
        <translation>%1 téléchargements ont échoué</translation>
    </message>
    <message>
        <source>Remember, this program will continue to run,
getting all of our games while you play!</source>
        <translation>N&apos;oubliez pas : ce programme continue de tourner
et télécharge tous nos jeux pendant que vous jouez !</translation>
    </message>
    <message>
        <source>the Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; was downloaded from %2.</source>
        <translation>Le fichier « %1 » a été téléchargé depuis %2.</translation>
    </message>
    <message>
        <source>Its contents match the game list signed by Korvane Games.</source>
        <translation>Son contenu correspond à la liste de jeux signée par Korvane Games.</translation>
    </message>
    <message>
        <source>Its publisher cannot be verified.</source>
        <translation>Son éditeur ne peut pas être vérifié.</translation>
    </message>
    <message>
        <source>Do you want to run this file?</source>
        <translation>Voulez-vous exécuter ce fichier ?</translation>
    </message>
    <message>
        <source>Security Warning</source>
        <translation>Avertissement de sécurité</translation>
    </message>
    <message>
        <source>The installer &quot;%1&quot; was not started.</source>
        <translation>Le programme d&apos;installation « %1 » n&apos;a pas été lancé.</translation>
    </message>
    <message>
        <source>The file is no longer there.</source>
        <translation>Le fichier n&apos;existe plus.</translation>
    </message>
    <message>
        <source>It is not a regular file in this program&apos;s download folder.</source>
        <translation>Ce n&apos;est pas un fichier ordinaire du dossier de téléchargement de ce programme.</translation>
    </message>
    <message>
        <source>The file was changed after it was checked.</source>
        <translation>Le fichier a été modifié après sa vérification.</translation>
    </message>
    <message>
        <source>It could not be started as a program.</source>
        <translation>Il n&apos;a pas pu être lancé en tant que programme.</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>environ %1 s restantes</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>environ %1 min restantes</translation>
    </message>
    <message>
        <source>about %1 h left</source>
        <translation>environ %1 h restantes</translation>
    </message>
    <message>
        <source>waiting for the network</source>
        <translation>en attente du réseau</translation>
    </message>
    <message>
        <source>next try in %1 s</source>
        <translation>nouvel essai dans %1 s</translation>
    </message>
    <message>
        <source>Try again now?</source>
        <translation>Réessayer maintenant ?</translation>
    </message>
    <message>
        <source>The server refused to hand out the file.</source>
        <translation>Le serveur a refusé de fournir le fichier.</translation>
    </message>
    <message>
        <source>The file is not on the server.</source>
        <translation>Le fichier n&apos;est pas sur le serveur.</translation>
    </message>
    <message>
        <source>The server has a problem.</source>
        <translation>Le serveur rencontre un problème.</translation>
    </message>
    <message>
        <source>The server could not be reached, or the connection kept breaking. Check the network connection.</source>
        <translation>Le serveur est injoignable, ou la connexion s&apos;est interrompue à plusieurs reprises. Vérifiez la connexion réseau.</translation>
    </message>
    <message>
        <source>The server did not send the file.</source>
        <translation>Le serveur n&apos;a pas envoyé le fichier.</translation>
    </message>
    <message>
        <source>The server&apos;s answer was not the file.</source>
        <translation>La réponse du serveur n&apos;était pas le fichier.</translation>
    </message>
    <message>
        <source>The file was larger than the list allows.</source>
        <translation>Le fichier était plus grand que la liste ne le permet.</translation>
    </message>
    <message>
        <source>The file that arrived is not the one the list names; it was removed.</source>
        <translation>Le fichier reçu n&apos;est pas celui que nomme la liste ; il a été supprimé.</translation>
    </message>
    <message>
        <source>There is not enough free room on the disk.</source>
        <translation>L&apos;espace libre sur le disque est insuffisant.</translation>
    </message>
    <message>
        <source>The file could not be written to the disk.</source>
        <translation>Le fichier n&apos;a pas pu être écrit sur le disque.</translation>
    </message>
    <message>
        <source>The download could not start: there is no usable folder for temporary files.</source>
        <translation>Le téléchargement n&apos;a pas pu commencer : aucun dossier utilisable pour les fichiers temporaires.</translation>
    </message>
    <message>
        <source>The download was stopped.</source>
        <translation>Le téléchargement a été arrêté.</translation>
    </message>
    <message>
        <source>The download failed.</source>
        <translation>Le téléchargement a échoué.</translation>
    </message>
    <message>
        <source>(HTTP status %1)</source>
        <translation>(statut HTTP %1)</translation>
    </message>
    <message>
        <source>Mi&amp;nimize</source>
        <translation>Réd&amp;uire</translation>
    </message>
    <message>
        <source>&amp;Close	Alt+F4</source>
        <translation>&amp;Fermer	Alt+F4</translation>
    </message>
</context>
</TS>
