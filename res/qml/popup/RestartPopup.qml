import Corva.ts 1.0

// Asks to restart now or later.
BasePopup {
    title: TS.Str("popup.restart.title")
    text: TS.Str("popup.restart.info")
    okText: TS.Str("popup.restart.restart")
    closeText: TS.Str("popup.restart.later")
}
