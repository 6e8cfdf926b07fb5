// The records that travel between the page and the program's two commands, key for key.

export type OutputFormat = "svg" | "png" | "jpeg" | "webp" | "bmp";
export type Preset = "bw" | "poster" | "photo";
export type ColorMode = "color" | "binary";
// The size a colour trace works at: one chosen for likeness, or the picture's own.
export type TraceResolution = "auto" | "full";
// How a traced SVG is written: the same picture in fewer bytes, or the long-standing text.
export type SvgStyle = "compact" | "exact";

export interface ImageInfo {
  width: number;
  height: number;
  sizeBytes: number;
  previewDataUrl: string;
}

export interface ConvertOptions {
  format: OutputFormat;
  preset: Preset;
  colorMode: ColorMode;
  speckle: number;
  colorPrecision: number;
  maxDimension: number;
  jpegQuality: number;
  traceResolution: TraceResolution;
  svgStyle: SvgStyle;
  // 0 keeps every colour of the picture.
  colors: number;
}

export interface ConvertResult {
  outputPath: string;
  outputBytes: number;
  // null for the raster formats; an older reply might leave it out, which means the same.
  vectorPaths?: number | null;
  // Present when auto traced at a smaller working size to keep the document within the bounds a
  // person can open: at most maxPaths paths and bytesPerSourceByte times the source's size.
  boundedTrace?: BoundedTrace;
  previewDataUrl: string;
}

export interface BoundedTrace {
  width: number;
  height: number;
  maxPaths: number;
  bytesPerSourceByte: number;
}

export interface InspectArgs {
  path: string;
}

export interface ConvertArgs {
  inputPath: string;
  outputDir: string;
  options: ConvertOptions;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export type DialogAnswer = string | string[] | null;

export type DragDropEvent =
  | { type: "enter"; paths: string[] }
  | { type: "over"; paths: string[] }
  | { type: "drop"; paths: string[] }
  | { type: "leave"; paths: string[] };

export type Unsubscribe = () => void;

// Everything the workspace needs from its surroundings. The real one talks to the desktop
// shell; tests hand in their own. Failures reject with an Error whose message is for the user.
export interface ShellClient {
  readonly inShell: boolean;
  inspectImage(args: InspectArgs): Promise<ImageInfo>;
  convertImage(args: ConvertArgs): Promise<ConvertResult>;
  openDialog(options: OpenDialogOptions): Promise<DialogAnswer>;
  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe>;
}
