// Running out of memory: the words said and the end made when an allocation finds none.
#pragma once

// The step the program is at (a translated noun phrase, "the dialogue"), named should memory run
// out there. On the real system the first call sets the handler operator new calls when it finds
// no memory: from then on such an allocation puts the port to 0 at once, says "PROGRAM: not
// enough memory was left for STEP: the car is stopped and the program ends." on standard error
// and ends the program with status ENOMEM (12) through its orderly end, which gets memory set
// aside for it. The words are made ready here, as nothing can be made once memory has run out.
// The scripted backend keeps the step only (ScriptMemoryStep).
void SetMemoryStep(const char* step);
