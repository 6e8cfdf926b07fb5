// The converter view: source list, settings, before-and-after preview, and export.
import { ExportPanel } from "./converter/ExportPanel";
import { InputPanel } from "./converter/InputPanel";
import { OptionsPanel } from "./converter/OptionsPanel";
import type { ConverterProps } from "./converter/parts";
import { PreviewPanel } from "./converter/PreviewPanel";

export function ConverterView(props: ConverterProps) {
  return (
    <>
      <div class="work-grid">
        <InputPanel {...props} />
        <OptionsPanel {...props} />
      </div>
      <div class="bottom-grid">
        <PreviewPanel {...props} />
        <ExportPanel {...props} />
      </div>
    </>
  );
}
