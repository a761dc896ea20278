import QtQuick 2.15
import Corva.ts 1.0

// Shows the progress of an import; closing it while loading stops the import.
ProgressPopup {
    id: root

    title: TS.Str("popup.load_progress.title")
    text: FootageViewModel.loadingInfo
    percent: FootageViewModel.loadingTotal > 0
             ? Math.floor(FootageViewModel.loadingProgress / FootageViewModel.loadingTotal * 100) : 0
    buttonText: TS.Str("popup.load_progress.close")

    onPercentChanged: {
        if (percent >= 100 && visible)
            close()
    }
    onButtonClicked: {
        FootageViewModel.stopLoadingUnits()
        close()
    }
    onClosed: {
        if (FootageViewModel.getIsLoading())
            FootageViewModel.stopLoadingUnits()
    }
}
