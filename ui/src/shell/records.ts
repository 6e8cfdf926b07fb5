// The records that travel between the page and the program's two commands, key for key.

export type OutputFormat = "svg" | "png" | "jpeg" | "webp" | "bmp";
export type Preset = "bw" | "poster" | "photo";
export type ColorMode = "color" | "binary";
// The size a colour trace works at: one chosen for likeness, or the picture's own.
export type TraceResolution = "auto" | "full";
// How a traced SVG is written: the same picture in fewer bytes, or the long-standing text.
export type SvgStyle = "compact" | "exact";
// What raster outputs carry of the source's Exif, XMP and colour profile.
export type MetadataChoice = "strip" | "keep" | "keep-no-location";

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
  metadata: MetadataChoice;
}

export interface ConvertResult {
  outputPath: string;
  outputBytes: number;
  // null for the raster formats; an older reply might leave it out, which means the same.
  vectorPaths?: number | null;
  // Present when auto traced at a smaller working size to keep the document within the bounds a
  // person can open: at most maxPaths paths and bytesPerSourceByte times the source's size.
  boundedTrace?: BoundedTrace;
  // A raster drawn by the program from the written file, never the document itself; "" when the
  // result was too large to draw, and then `previewError` says why.
  previewDataUrl: string;
  previewError: string;
  // The preview raster's own size; 0 when there is none.
  previewWidth: number;
  previewHeight: number;
  // The result's own size in pixels (a trace's document size); 0 when the program did not say.
  outputWidth: number;
  outputHeight: number;
  // What the output kept of the source's metadata; only when the options asked to keep it.
  metadata?: string;
}

// Where a running job stands; `percent` is null for a stage without measurable steps.
export type JobStage =
  | "queued"
  | "decoding"
  | "clustering"
  | "fitting"
  | "encoding"
  | "writing"
  | "verifying"
  | "previewing"
  | "done"
  | "unknown";

export interface JobProgress {
  stage: JobStage;
  percent: number | null;
}

// A part of a picture in its own pixel coordinates.
export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PreviewArgs {
  path: string;
  maxSide: number;
  region?: Region;
}

export interface RenderedPreview {
  dataUrl: string;
  width: number;
  height: number;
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
  // Names the job for cancel_job and job_progress; unique per call.
  jobId?: string;
  // The output's sub-folder under outputDir, for pictures added from a folder tree.
  relativeDir?: string;
}

export interface ListFolderArgs {
  path: string;
  recursive: boolean;
}

export interface FolderPicture {
  path: string;
  relativeDir: string;
}

export interface FolderListing {
  pictures: FolderPicture[];
  skipped: string[];
  skippedCount: number;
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
  // The folder the dialog starts in.
  defaultPath?: string;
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
  listFolder(args: ListFolderArgs): Promise<FolderListing>;
  openDialog(options: OpenDialogOptions): Promise<DialogAnswer>;
  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe>;
  cancelJob(jobId: string): Promise<boolean>;
  jobProgress(jobId: string): Promise<JobProgress>;
  renderPreview(args: PreviewArgs): Promise<RenderedPreview>;
  // The desktop's hand-on services. They never reject: a desktop without them just does nothing.
  openPath(path: string): Promise<void>;
  showInFolder(path: string): Promise<void>;
  notify(title: string, body: string): Promise<void>;
  startDrag(path: string): Promise<void>;
  setTitle(title: string): Promise<void>;
  // Ends the application (the page has asked first when that matters).
  quit(): Promise<void>;
  // The settings kept between starts: null when none were saved; rejects with the message to
  // show once when the saved file could not be read.
  loadSettings(): Promise<Record<string, unknown> | null>;
  saveSettings(settings: Record<string, unknown>): Promise<void>;
}
