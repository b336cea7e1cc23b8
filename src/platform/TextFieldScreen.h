#pragma once
// The toolkit's text fields on the platform layer's screens: above the game,
// below any screen shown after the first field. Not modal: it takes only the
// fields' own touches, and keys while a field has the focus. It goes down
// when the last field does.

// Puts the fields' screen up (nothing when it is up already); the text
// fields' presenter.
void presentTextFieldScreen();
