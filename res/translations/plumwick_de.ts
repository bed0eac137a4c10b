<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Plumwick</name>
    <message>
        <source>Korvane Games Download Utility Version 1.0</source>
        <translation>Korvane Games Download-Hilfe Version 1.0</translation>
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
        <translation>Über Plumwick</translation>
    </message>
    <message>
        <source>Exit Now</source>
        <translation>Jetzt beenden</translation>
    </message>
    <message>
        <source>You are now downloading all Korvane games that you do not currently have.  You will be prompted to install each game after it is downloaded.</source>
        <translation>Alle Korvane-Spiele, die Sie noch nicht haben, werden jetzt geladen. Nach jedem Download können Sie das Spiel installieren.</translation>
    </message>
    <message>
        <source>Korvane Games Download Utility</source>
        <translation>Korvane Games Download-Hilfe</translation>
    </message>
    <message>
        <source>Install now!</source>
        <translation>Jetzt installieren!</translation>
    </message>
    <message>
        <source>Skip Install</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>or</source>
        <translation>oder</translation>
    </message>
    <message>
        <source>Plumwick message: Installer Ready</source>
        <translation>Plumwick-Meldung: Installationsprogramm bereit</translation>
    </message>
    <message>
        <source>&amp;About Tolvix...</source>
        <translation>Ü&amp;ber Tolvix...</translation>
    </message>
    <message>
        <source>Failed to launch help.</source>
        <translation>Die Hilfe konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Downloading list. Please wait.</source>
        <translation>Liste wird geladen. Bitte warten.</translation>
    </message>
    <message>
        <source>If this does not continue, your system</source>
        <translation>Falls es nicht weitergeht, lässt Ihr System</translation>
    </message>
    <message>
        <source>or firewall may not be configured to</source>
        <translation>oder Ihre Firewall diesem Programm</translation>
    </message>
    <message>
        <source>allow this software to download files.</source>
        <translation>vielleicht keine Downloads zu.</translation>
    </message>
    <message>
        <source>The game list could not be downloaded.</source>
        <translation>Die Spieleliste konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>The game list was not used:</source>
        <translation>Die Spieleliste wurde nicht verwendet:</translation>
    </message>
    <message>
        <source>it is not signed by Korvane Games.</source>
        <translation>sie ist nicht von Korvane Games signiert.</translation>
    </message>
    <message>
        <source>its signature does not match.</source>
        <translation>ihre Signatur passt nicht.</translation>
    </message>
    <message>
        <source>it was signed for another game.</source>
        <translation>sie wurde für ein anderes Spiel signiert.</translation>
    </message>
    <message>
        <source>it has expired; check this computer&apos;s clock.</source>
        <translation>sie ist abgelaufen; prüfen Sie die Uhr dieses Computers.</translation>
    </message>
    <message>
        <source>it is older than one used before.</source>
        <translation>sie ist älter als eine bereits verwendete.</translation>
    </message>
    <message>
        <source>it is too large.</source>
        <translation>sie ist zu groß.</translation>
    </message>
    <message>
        <source>the record of lists used before cannot be read</source>
        <translation>die Aufzeichnung der bisher verwendeten Listen kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Downloading installers</source>
        <translation>Installationsprogramme werden heruntergeladen</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Leer</translation>
    </message>
    <message>
        <source>Found on system</source>
        <translation>Auf dem System gefunden</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Wird geladen...</translation>
    </message>
    <message>
        <source>Still waiting to download...</source>
        <translation>Wartet noch auf den Download...</translation>
    </message>
    <message>
        <source>You installed it.</source>
        <translation>Sie haben es installiert.</translation>
    </message>
    <message>
        <source> Not Configured.</source>
        <translation> Nicht eingerichtet.</translation>
    </message>
    <message>
        <source> Appears to be on your system, no download required.</source>
        <translation> Scheint installiert zu sein, kein Download nötig.</translation>
    </message>
    <message>
        <source> Downloading installer right now.</source>
        <translation> Installationsprogramm wird gerade geladen.</translation>
    </message>
    <message>
        <source> Waiting for other software to download first.</source>
        <translation> Wartet, bis andere Software geladen ist.</translation>
    </message>
    <message>
        <source> Installer downloaded, ready and waiting!</source>
        <translation> Installationsprogramm geladen und bereit!</translation>
    </message>
    <message>
        <source> Installer was launched from here.</source>
        <translation> Installationsprogramm wurde von hier gestartet.</translation>
    </message>
    <message>
        <source> Download failed.</source>
        <translation> Download fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Are you sure you want to exit?
Not all downloads are complete.</source>
        <translation>Möchten Sie das Programm wirklich beenden?
Nicht alle Downloads sind abgeschlossen.</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>%1 is ready to install</source>
        <translation>%1 kann installiert werden</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>All games are downloaded</source>
        <translation>Alle Spiele sind geladen</translation>
    </message>
    <message>
        <source>1 download failed</source>
        <translation>1 Download fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 downloads failed</source>
        <translation>%1 Downloads fehlgeschlagen</translation>
    </message>
    <message>
        <source>Remember, this program will continue to run,
getting all of our games while you play!</source>
        <translation>Denken Sie daran: Dieses Programm läuft weiter
und lädt alle unsere Spiele, während Sie spielen!</translation>
    </message>
    <message>
        <source>the Internet</source>
        <translation>dem Internet</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; was downloaded from %2.</source>
        <translation>Die Datei „%1“ wurde von %2 heruntergeladen.</translation>
    </message>
    <message>
        <source>Its contents match the game list signed by Korvane Games.</source>
        <translation>Ihr Inhalt entspricht der von Korvane Games signierten Spieleliste.</translation>
    </message>
    <message>
        <source>Its publisher cannot be verified.</source>
        <translation>Ihr Herausgeber kann nicht überprüft werden.</translation>
    </message>
    <message>
        <source>Do you want to run this file?</source>
        <translation>Möchten Sie diese Datei ausführen?</translation>
    </message>
    <message>
        <source>Security Warning</source>
        <translation>Sicherheitswarnung</translation>
    </message>
    <message>
        <source>The installer &quot;%1&quot; was not started.</source>
        <translation>Das Installationsprogramm „%1“ wurde nicht gestartet.</translation>
    </message>
    <message>
        <source>The file is no longer there.</source>
        <translation>Die Datei ist nicht mehr vorhanden.</translation>
    </message>
    <message>
        <source>It is not a regular file in this program&apos;s download folder.</source>
        <translation>Es ist keine gewöhnliche Datei im Download-Ordner dieses Programms.</translation>
    </message>
    <message>
        <source>The file was changed after it was checked.</source>
        <translation>Die Datei wurde nach der Prüfung verändert.</translation>
    </message>
    <message>
        <source>It could not be started as a program.</source>
        <translation>Es konnte nicht als Programm gestartet werden.</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>noch etwa %1 s</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>noch etwa %1 min</translation>
    </message>
    <message>
        <source>about %1 h left</source>
        <translation>noch etwa %1 h</translation>
    </message>
    <message>
        <source>waiting for the network</source>
        <translation>warte auf das Netzwerk</translation>
    </message>
    <message>
        <source>next try in %1 s</source>
        <translation>nächster Versuch in %1 s</translation>
    </message>
    <message>
        <source>Try again now?</source>
        <translation>Jetzt erneut versuchen?</translation>
    </message>
    <message>
        <source>The server refused to hand out the file.</source>
        <translation>Der Server hat die Datei verweigert.</translation>
    </message>
    <message>
        <source>The file is not on the server.</source>
        <translation>Die Datei liegt nicht auf dem Server.</translation>
    </message>
    <message>
        <source>The server has a problem.</source>
        <translation>Der Server hat ein Problem.</translation>
    </message>
    <message>
        <source>The server could not be reached, or the connection kept breaking. Check the network connection.</source>
        <translation>Der Server war nicht erreichbar, oder die Verbindung brach immer wieder ab. Prüfen Sie die Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>The server did not send the file.</source>
        <translation>Der Server hat die Datei nicht gesendet.</translation>
    </message>
    <message>
        <source>The server&apos;s answer was not the file.</source>
        <translation>Die Antwort des Servers war nicht die Datei.</translation>
    </message>
    <message>
        <source>The file was larger than the list allows.</source>
        <translation>Die Datei war größer, als die Liste erlaubt.</translation>
    </message>
    <message>
        <source>The file that arrived is not the one the list names; it was removed.</source>
        <translation>Die angekommene Datei ist nicht die, die die Liste nennt; sie wurde entfernt.</translation>
    </message>
    <message>
        <source>There is not enough free room on the disk.</source>
        <translation>Auf dem Datenträger ist nicht genug Platz frei.</translation>
    </message>
    <message>
        <source>The file could not be written to the disk.</source>
        <translation>Die Datei konnte nicht auf den Datenträger geschrieben werden.</translation>
    </message>
    <message>
        <source>The download could not start: there is no usable folder for temporary files.</source>
        <translation>Der Download konnte nicht beginnen: Es gibt keinen nutzbaren Ordner für temporäre Dateien.</translation>
    </message>
    <message>
        <source>The download was stopped.</source>
        <translation>Der Download wurde angehalten.</translation>
    </message>
    <message>
        <source>The download failed.</source>
        <translation>Der Download ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>(HTTP status %1)</source>
        <translation>(HTTP-Status %1)</translation>
    </message>
    <message>
        <source>Mi&amp;nimize</source>
        <translation>Mi&amp;nimieren</translation>
    </message>
    <message>
        <source>&amp;Close	Alt+F4</source>
        <translation>&amp;Schließen	Alt+F4</translation>
    </message>
</context>
</TS>
